// VARIANT clear/copy and the VariantChangeType matrix; SAFEARRAY bounds,
// elements and locks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/com/com.h"

namespace {

using zrix::Variant;

// Checks VARIANT conversion, clearing and copying, and the bounds, element storage and locks of
// SAFEARRAY. Small helpers build source values, and a table pairs each with a target type and the
// expected outcome, which check compares after one VariantChangeType call. The later tests cover
// what the table does not: exact 64-bit values, in-place and by-reference conversion, and
// ownership of strings and arrays. Two rules recur throughout: a failed operation leaves its
// destination as it was, and a copy owns its own data.
Variant text(const char16_t* t) { return Variant(std::u16string_view(t)); }
Variant i4(std::int32_t v) { return Variant(v); }
Variant i2(std::int16_t v) { return Variant(v); }
Variant r8(double v) { return Variant(v); }
Variant boolean(bool v) { return Variant(v); }

// One expected outcome. For a failing case only hr is compared, and vt is filled with VT_EMPTY to
// match the untouched destination. A double is enough for number because it holds each 32-bit
// integer exactly.
struct Expect {
  HRESULT hr;
  VARTYPE vt;
  double number;       // I4 / R8 / BOOL results
  std::u16string str;  // BSTR results
};

// One row of the table. The row owns its source value, so a string source lives as long as the
// table does.
struct Case {
  const char* name;
  Variant from;
  VARTYPE to;
  Expect expect;
};

void check(const Case& c) {
  // Starts empty, which is what makes the check for VT_EMPTY after a failure prove that nothing
  // was written.
  Variant out;
  const HRESULT hr = VariantChangeType(&out, &c.from, 0, c.to);
  ASSERT_EQ(hr, c.expect.hr) << c.name;
  if (FAILED(hr)) {
    EXPECT_EQ(out.vt, VT_EMPTY) << c.name << ": dest untouched on failure";
    return;
  }
  // The switch reads the union member that belongs to out.vt, so a wrong type must end the check
  // first.
  ASSERT_EQ(out.vt, c.expect.vt) << c.name;
  switch (out.vt) {
    case VT_I4: EXPECT_EQ(out.lVal, static_cast<std::int32_t>(c.expect.number)) << c.name; break;
    case VT_I2: EXPECT_EQ(out.iVal, static_cast<std::int16_t>(c.expect.number)) << c.name; break;
    case VT_UI1: EXPECT_EQ(out.bVal, static_cast<std::uint8_t>(c.expect.number)) << c.name; break;
    case VT_R8: EXPECT_EQ(out.dblVal, c.expect.number) << c.name; break;
    // True is -1 in a VARIANT_BOOL, so the raw number is compared and not just its truth. The
    // table has one row where 1 must stay 1.
    case VT_BOOL: EXPECT_EQ(out.boolVal, static_cast<VARIANT_BOOL>(c.expect.number)) << c.name; break;
    // Takes the length from the BSTR itself, so characters after an embedded zero would count as a
    // difference.
    case VT_BSTR: EXPECT_EQ(std::u16string_view(out.bstrVal, SysStringLen(out.bstrVal)), c.expect.str) << c.name; break;
    default: break;
  }
}

TEST(VariantChangeType, ToBooleanDoubleAndInt32) {
  const Case cases[] = {
      // to VT_BOOL: numbers nonzero, texts "True"/"False" in any case or numbers
      {"I4 0", i4(0), VT_BOOL, {S_OK, VT_BOOL, 0, {}}},
      {"I4 5", i4(5), VT_BOOL, {S_OK, VT_BOOL, -1, {}}},
      {"R8 0.25", r8(0.25), VT_BOOL, {S_OK, VT_BOOL, -1, {}}},
      {"I2 -1", i2(-1), VT_BOOL, {S_OK, VT_BOOL, -1, {}}},
      {"BSTR true", text(u"true"), VT_BOOL, {S_OK, VT_BOOL, -1, {}}},
      {"BSTR FALSE", text(u"FALSE"), VT_BOOL, {S_OK, VT_BOOL, 0, {}}},
      {"BSTR  True  ", text(u" True "), VT_BOOL, {S_OK, VT_BOOL, -1, {}}},
      {"BSTR #TRUE#", text(u"#TRUE#"), VT_BOOL, {S_OK, VT_BOOL, -1, {}}},
      {"BSTR 0", text(u"0"), VT_BOOL, {S_OK, VT_BOOL, 0, {}}},
      {"BSTR 2.5", text(u"2.5"), VT_BOOL, {S_OK, VT_BOOL, -1, {}}},
      {"BSTR yes", text(u"yes"), VT_BOOL, {DISP_E_TYPEMISMATCH, VT_EMPTY, 0, {}}},
      {"BSTR empty", text(u""), VT_BOOL, {DISP_E_TYPEMISMATCH, VT_EMPTY, 0, {}}},
      {"BOOL keeps any nonzero as given", [] { Variant v; v.vt = VT_BOOL; v.boolVal = 1; return v; }(), VT_BOOL,
       {S_OK, VT_BOOL, 1, {}}},
      // to VT_R8
      {"I4 -7", i4(-7), VT_R8, {S_OK, VT_R8, -7, {}}},
      {"BOOL true", boolean(true), VT_R8, {S_OK, VT_R8, -1, {}}},
      {"BSTR 1e3", text(u"1e3"), VT_R8, {S_OK, VT_R8, 1000, {}}},
      {"BSTR -0.5", text(u" -0.5"), VT_R8, {S_OK, VT_R8, -0.5, {}}},
      {"BSTR comma is not a decimal point", text(u"1,5"), VT_R8, {DISP_E_TYPEMISMATCH, VT_EMPTY, 0, {}}},
      {"BSTR 1e999", text(u"1e999"), VT_R8, {DISP_E_OVERFLOW, VT_EMPTY, 0, {}}},
      {"BSTR nan", text(u"nan"), VT_R8, {DISP_E_TYPEMISMATCH, VT_EMPTY, 0, {}}},
      {"BSTR 0x10", text(u"0x10"), VT_R8, {DISP_E_TYPEMISMATCH, VT_EMPTY, 0, {}}},
      // to VT_I4: round half to even, range checked
      {"R8 2.5", r8(2.5), VT_I4, {S_OK, VT_I4, 2, {}}},
      {"R8 3.5", r8(3.5), VT_I4, {S_OK, VT_I4, 4, {}}},
      {"R8 -2.5", r8(-2.5), VT_I4, {S_OK, VT_I4, -2, {}}},
      {"R8 2147483647.4", r8(2147483647.4), VT_I4, {S_OK, VT_I4, 2147483647, {}}},
      {"R8 2147483647.5", r8(2147483647.5), VT_I4, {DISP_E_OVERFLOW, VT_EMPTY, 0, {}}},
      {"R8 -2147483648.5", r8(-2147483648.5), VT_I4, {S_OK, VT_I4, -2147483648.0, {}}},
      {"R8 -2147483649", r8(-2147483649.0), VT_I4, {DISP_E_OVERFLOW, VT_EMPTY, 0, {}}},
      {"R8 inf", r8(std::numeric_limits<double>::infinity()), VT_I4, {DISP_E_OVERFLOW, VT_EMPTY, 0, {}}},
      {"R8 nan", r8(std::nan("")), VT_I4, {DISP_E_OVERFLOW, VT_EMPTY, 0, {}}},
      {"I2 -3", i2(-3), VT_I4, {S_OK, VT_I4, -3, {}}},
      {"BOOL true", boolean(true), VT_I4, {S_OK, VT_I4, -1, {}}},
      {"BSTR 42", text(u"42"), VT_I4, {S_OK, VT_I4, 42, {}}},
      {"BSTR 1.5", text(u"1.5"), VT_I4, {S_OK, VT_I4, 2, {}}},
      {"BSTR 3000000000", text(u"3000000000"), VT_I4, {DISP_E_OVERFLOW, VT_EMPTY, 0, {}}},
      {"BSTR 12abc", text(u"12abc"), VT_I4, {DISP_E_TYPEMISMATCH, VT_EMPTY, 0, {}}},
      {"EMPTY", Variant(), VT_I4, {S_OK, VT_I4, 0, {}}},
      {"NULL", [] { Variant v; v.vt = VT_NULL; return v; }(), VT_I4, {DISP_E_TYPEMISMATCH, VT_EMPTY, 0, {}}},
      // other targets
      {"I4 300 to I2", i4(300), VT_I2, {S_OK, VT_I2, 300, {}}},
      {"I4 40000 to I2", i4(40000), VT_I2, {DISP_E_OVERFLOW, VT_EMPTY, 0, {}}},
      {"I4 -1 to UI1", i4(-1), VT_UI1, {DISP_E_OVERFLOW, VT_EMPTY, 0, {}}},
      {"I4 to BSTR", i4(-12), VT_BSTR, {S_OK, VT_BSTR, 0, u"-12"}},
      {"R8 to BSTR", r8(0.1), VT_BSTR, {S_OK, VT_BSTR, 0, u"0.1"}},
      {"BOOL to BSTR", boolean(true), VT_BSTR, {S_OK, VT_BSTR, 0, u"-1"}},
      {"EMPTY to BSTR", Variant(), VT_BSTR, {S_OK, VT_BSTR, 0, u""}},
      {"I4 to DISPATCH", i4(1), VT_DISPATCH, {DISP_E_TYPEMISMATCH, VT_EMPTY, 0, {}}},
      {"BSTR -2147483648", text(u"-2147483648"), VT_I4, {S_OK, VT_I4, -2147483648.0, {}}},
      {"BSTR 2147483648", text(u"2147483648"), VT_I4, {DISP_E_OVERFLOW, VT_EMPTY, 0, {}}},
      {"BSTR 99999999999999999999", text(u"99999999999999999999"), VT_I4, {DISP_E_OVERFLOW, VT_EMPTY, 0, {}}},
      {"BSTR +7", text(u"+7"), VT_I4, {S_OK, VT_I4, 7, {}}},
      {"BSTR -", text(u"-"), VT_I4, {DISP_E_TYPEMISMATCH, VT_EMPTY, 0, {}}},
  };
  // A failed ASSERT inside check returns from check alone, so the remaining rows still run.
  for (const auto& c : cases) check(c);
}

// 64-bit values stay exact through texts and between the two kinds.
TEST(VariantChangeType, SixtyFourBitValues) {
  // A route through double would round this to 9007199254740992, so the exact result shows that
  // the text is read as an integer.
  Variant big = text(u"9007199254740993");  // 2^53 + 1, not a double
  ASSERT_EQ(big.changeType(VT_I8), S_OK);
  EXPECT_EQ(big.llVal, 9007199254740993LL);
  Variant max = text(u"18446744073709551615");
  ASSERT_EQ(max.changeType(VT_UI8), S_OK);
  EXPECT_EQ(max.ullVal, 18446744073709551615ULL);
  // The value is 2^64 - 1, above the largest VT_I8. The failure must leave max unchanged, because
  // the conversion to text below still needs it.
  EXPECT_EQ(max.changeType(VT_I8), DISP_E_OVERFLOW);
  Variant negative(std::int32_t{-1});
  EXPECT_EQ(negative.changeType(VT_UI8), DISP_E_OVERFLOW);
  // This double is exactly 2^64, one more than VT_UI8 can hold.
  Variant huge(1.8446744073709552e19);
  EXPECT_EQ(huge.changeType(VT_UI8), DISP_E_OVERFLOW);
  ASSERT_EQ(max.changeType(VT_BSTR), S_OK);
  EXPECT_EQ(std::u16string_view(max.bstrVal), u"18446744073709551615");
}

TEST(VariantChangeType, InPlaceByRefAndFlags) {
  Variant v = text(u"17");
  // Source and destination are the same variant, so the string has to be read before the number
  // takes its place.
  EXPECT_EQ(v.changeType(VT_I4), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 17);

  double target = 2.75;
  Variant ref;
  // By reference the variant holds only the address of target. The conversion reads through it and
  // rounds 2.75 to 3.
  ref.vt = VT_R8 | VT_BYREF;
  ref.pdblVal = &target;
  Variant out;
  EXPECT_EQ(VariantChangeType(&out, &ref, 0, VT_I4), S_OK);
  EXPECT_EQ(out.lVal, 3);
  ref.detach();  // not ours to clear; clearing a by-ref never touches the target anyway

  Variant flag = boolean(false);
  // The flag asks for words. Without it a boolean becomes its number, as in the table row where
  // true gives "-1".
  EXPECT_EQ(VariantChangeType(&out, &flag, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
  EXPECT_EQ(std::u16string_view(out.bstrVal), u"False");

  // A failed in-place conversion leaves the value as it was.
  Variant word = text(u"word");
  // Conversion has to succeed before the old string is given up, otherwise the text would be lost
  // here.
  EXPECT_EQ(word.changeType(VT_R8), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(word.vt, VT_BSTR);
  EXPECT_EQ(std::u16string_view(word.bstrVal), u"word");
}

TEST(Variant, ClearCopyAndBadTypes) {
  Variant a = text(u"copied");
  Variant b(a);
  // Different pointers mean that each variant has its own string. A shared one would be freed
  // twice.
  EXPECT_NE(a.bstrVal, b.bstrVal);
  EXPECT_EQ(std::u16string_view(b.bstrVal), u"copied");
  // Copying onto itself must not clear the destination first, since that would free the string
  // about to be copied.
  EXPECT_EQ(VariantCopy(&b, &b), S_OK);
  EXPECT_EQ(std::u16string_view(b.bstrVal), u"copied");

  VARIANT bad;
  // A plain VARIANT has no constructor, so it must be initialised before use.
  VariantInit(&bad);
  bad.vt = 0x0FFF;
  EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
  // The source type is checked before the destination is cleared, so b still holds its string
  // afterwards.
  EXPECT_EQ(VariantCopy(&b, &bad), DISP_E_BADVARTYPE);
  EXPECT_EQ(b.vt, VT_BSTR);  // untouched

  Variant arr;
  arr.vt = VT_ARRAY | VT_I4;
  // The array is handed to arr, which is why no SafeArrayDestroy follows in this test.
  arr.parray = SafeArrayCreateVector(VT_I4, 0, 3);
  Variant arrCopy(arr);
  // Copying a variant duplicates the whole array, not just the pointer to it.
  EXPECT_NE(arrCopy.parray, arr.parray);
  EXPECT_EQ(SafeArrayGetDim(arrCopy.parray), 1u);
}

TEST(SafeArray, VectorBoundsElementsAndLocks) {
  // The arguments are the lower bound and the element count, so 12 elements from 0 give the
  // indices 0 to 11.
  SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 0, 12);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(SafeArrayGetDim(a), 1u);
  EXPECT_EQ(SafeArrayGetElemsize(a), 4u);
  VARTYPE vt = 0;
  EXPECT_EQ(SafeArrayGetVartype(a, &vt), S_OK);
  EXPECT_EQ(vt, VT_I4);
  LONG lb = -1, ub = -1;
  EXPECT_EQ(SafeArrayGetLBound(a, 1, &lb), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(a, 1, &ub), S_OK);
  EXPECT_EQ(lb, 0);
  EXPECT_EQ(ub, 11);
  // Dimensions are numbered from 1. For a vector both 0 and 2 are therefore out of range.
  EXPECT_EQ(SafeArrayGetLBound(a, 0, &lb), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetUBound(a, 2, &ub), DISP_E_BADINDEX);

  for (LONG i = 0; i < 12; ++i) {
    const std::int32_t value = i * 10;
    ASSERT_EQ(SafeArrayPutElement(a, &i, &value), S_OK);
  }
  std::int32_t got = 0;
  const LONG seven = 7, twelve = 12, minusOne = -1;
  EXPECT_EQ(SafeArrayGetElement(a, &seven, &got), S_OK);
  EXPECT_EQ(got, 70);
  // 12 is the first index past the end and -1 the last before the start, so both edges are
  // covered.
  EXPECT_EQ(SafeArrayGetElement(a, &twelve, &got), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetElement(a, &minusOne, &got), DISP_E_BADINDEX);

  void* data = nullptr;
  // Access to the data also takes a lock, which the count of 1 below confirms. Each access needs
  // one matching unaccess.
  EXPECT_EQ(SafeArrayAccessData(a, &data), S_OK);
  EXPECT_EQ(static_cast<std::int32_t*>(data)[11], 110);
  EXPECT_EQ(a->cLocks, 1u);
  // A locked array refuses to be destroyed and stays intact, so data remains valid and the later
  // destroy can succeed.
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
  // The lock is already gone, so one unlock too many is reported and must not push the count below
  // zero. The destroy that follows depends on a count of 0.
  EXPECT_EQ(SafeArrayUnlock(a), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(SafeArray, TwoDimensionsNonZeroBoundsAndOwnedElements) {
  // 3 x 2 with bounds starting at 1 and -1, kept in dimension order.
  const SAFEARRAYBOUND bounds[2] = {{3, 1}, {2, -1}};
  SAFEARRAY* a = SafeArrayCreate(VT_BSTR, 2, bounds);
  ASSERT_NE(a, nullptr);
  LONG lb = 0, ub = 0;
  SafeArrayGetLBound(a, 2, &lb);
  SafeArrayGetUBound(a, 2, &ub);
  EXPECT_EQ(lb, -1);
  // The upper bound is lower bound plus count minus 1: -1 + 2 - 1 = 0 here, and 1 + 3 - 1 = 3 for
  // the first dimension.
  EXPECT_EQ(ub, 0);
  SafeArrayGetUBound(a, 1, &ub);
  EXPECT_EQ(ub, 3);
  // The last element in both dimensions. Its offset is (3 - 1) + (0 + 1) * 3 = 5, the final one of
  // six.
  const LONG at[2] = {3, 0};
  zrix::Bstr value("last");
  // For strings the BSTR itself is passed, not a pointer to it as for the integers of the vector
  // test.
  ASSERT_EQ(SafeArrayPutElement(a, at, value.get()), S_OK);
  BSTR* items = static_cast<BSTR*>(a->pvData);
  EXPECT_EQ(std::u16string_view(items[5]), u"last");  // first dimension varies fastest
  EXPECT_NE(items[5], value.get());                    // the array owns a copy
  BSTR out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(a, at, &out), S_OK);
  EXPECT_EQ(std::u16string_view(out), u"last");
  // GetElement returns a fresh copy, so the caller frees it.
  SysFreeString(out);
  // 0 is valid in the second dimension but lies below the first one's lower bound of 1. One bad
  // index is enough to refuse the element.
  const LONG outside[2] = {0, 0};
  EXPECT_EQ(SafeArrayPutElement(a, outside, value.get()), DISP_E_BADINDEX);

  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(a, &copy), S_OK);
  // The copy keeps the same layout and has its own strings, so it can be destroyed before the
  // original.
  EXPECT_EQ(std::u16string_view(static_cast<BSTR*>(copy->pvData)[5]), u"last");
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);  // frees the BSTRs (LeakSanitizer checks)

  EXPECT_EQ(SafeArrayCreate(VT_EMPTY, 1, bounds), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, bounds), nullptr);
  const SAFEARRAYBOUND huge[2] = {{0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}};
  // The element count alone comes close to 2^64, and multiplying it by the element size overflows.
  // The size must be checked, not wrapped into a small allocation.
  EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 2, huge), nullptr);
}

TEST(SafeArray, VariantElements) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  Variant v("inside");
  const LONG one = 1;
  // For VT_VARIANT elements a pointer to the variant is passed, and the array stores a copy of it,
  // string included.
  ASSERT_EQ(SafeArrayPutElement(a, &one, &v), S_OK);
  Variant back;
  // back receives a copy of its own, which it owns apart from the array destroyed below.
  ASSERT_EQ(SafeArrayGetElement(a, &one, back.put()), S_OK);
  EXPECT_EQ(zrix::utf8FromBstr(back.bstrVal), "inside");
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
}

}  // namespace
