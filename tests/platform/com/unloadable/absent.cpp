// A library that the unloadable server needs and that is never where the
// loader looks (it is built into a folder of its own, named by no run path).
extern "C" __attribute__((visibility("default"))) int zrix_test_absent_answer() { return 42; }
