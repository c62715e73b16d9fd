// An in-process server that cannot be loaded: it needs libzrix_test_absent.so,
// which the loader does not find, as a server whose own dependency was not
// installed beside it.
using HRESULT = int;

extern "C" int zrix_test_absent_answer();

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const void*, const void*, void** out) {
  *out = nullptr;
  return zrix_test_absent_answer() == 42 ? static_cast<HRESULT>(0x80040111) : 0;
}
