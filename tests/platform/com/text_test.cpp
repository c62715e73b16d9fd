// BSTR allocation, UTF-8 <-> UTF-16 conversion and GUID text.
#include <gtest/gtest.h>

#include <string>

#include "platform/com/com.h"

namespace {

using zrix::utf16ToUtf8;
using zrix::utf8ToUtf16;

TEST(Bstr, LengthPrefixNulAndNull) {
  // The length is given and stored with the string, so the NUL in the middle is an ordinary
  // character: 3 characters, 6 bytes.
  BSTR b = SysAllocStringLen(u"a\0b", 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(SysStringByteLen(b), 6u);
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(b[3], 0);  // terminator after the counted characters
  SysFreeString(b);

  // A null BSTR stands for the empty string: it has length 0 and may be freed.
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);

  // Without a source the characters are zeroed; the loop runs to index 4 to include the
  // terminator.
  BSTR zeroed = SysAllocStringLen(nullptr, 4);
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(SysStringLen(zeroed), 4u);
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(zeroed[i], 0);
  SysFreeString(zeroed);

  // An odd byte count is kept as it is, and the length in characters rounds down: 3 / 2 = 1.
  BSTR odd = SysAllocStringByteLen("abc", 3);
  EXPECT_EQ(SysStringByteLen(odd), 3u);
  EXPECT_EQ(SysStringLen(odd), 1u);
  SysFreeString(odd);

  // These characters take 4294967294 bytes, and the terminator's 2 make exactly 2^32, which a
  // 32-bit size would wrap to 0.
  EXPECT_EQ(SysAllocStringLen(u"", 0x7FFFFFFFu), nullptr);  // too large, refused
}

TEST(Bstr, ReAlloc) {
  BSTR b = SysAllocString(u"first");
  // The old string is freed and b is replaced through its address, so only the last one is left to
  // free.
  EXPECT_TRUE(SysReAllocString(&b, u"second text"));
  EXPECT_EQ(std::u16string_view(b, SysStringLen(b)), u"second text");
  EXPECT_TRUE(SysReAllocStringLen(&b, u"xyz", 2));
  EXPECT_EQ(std::u16string_view(b, SysStringLen(b)), u"xy");
  SysFreeString(b);
}

TEST(Bstr, WrapperOwnsCopiesAndConverts) {
  zrix::Bstr a("Grüße");
  EXPECT_EQ(a.view(), u"Grüße");
  EXPECT_EQ(a.utf8(), "Grüße");
  zrix::Bstr b = a;
  // Each wrapper has its own buffer and frees it itself; equality compares the text, not the
  // pointers.
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(a, b);
  BSTR out = b.copy();
  // Five UTF-16 characters, although the UTF-8 text has 7 bytes. copy() hands over a string that
  // the caller must free.
  EXPECT_EQ(SysStringLen(out), 5u);
  SysFreeString(out);
  zrix::Bstr none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.utf8(), "");
  *none.put() = SysAllocString(u"x");
  // The string stored through put() now belongs to the wrapper, so nothing is freed here.
  EXPECT_EQ(none.view(), u"x");
}

struct Utf8Case {
  std::string name;
  std::string utf8;
  std::u16string utf16;
};

// Invalid input becomes U+FFFD, one per maximal malformed prefix; nothing is
// dropped after it and nothing is read past the end.
TEST(Utf, Utf8ToUtf16Table) {
  // E2 82 could begin a valid character, so the pair gives one U+FFFD. C0 can never begin one, and
  // 80 may not follow E0, so in those rows each byte is replaced by itself. The literal "a\x80"
  // "b" is split because b would otherwise be read as another hex digit.
  const Utf8Case cases[] = {
      {"ascii", "abc", u"abc"},
      {"embedded NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"two-byte", "\xC3\xA9", u"\u00E9"},
      {"three-byte", "\xE2\x82\xAC", u"\u20AC"},
      {"four-byte", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"lone continuation", "a\x80" "b", u"a\uFFFDb"},
      {"truncated at end", "a\xE2\x82", u"a\uFFFD"},
      {"truncated before ascii", "\xE2\x82z", u"\uFFFDz"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid lead F5", "\xF5", u"\uFFFD"},
      {"max scalar", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16) << c.name;
}

TEST(Utf, Utf16ToUtf8Table) {
  const Utf8Case cases[] = {
      {"ascii", "abc", u"abc"},
      {"embedded NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"lone high", "a\xEF\xBF\xBD" "b", std::u16string{u'a', char16_t(0xD83D), u'b'}},
      {"lone low", "\xEF\xBF\xBD", std::u16string{char16_t(0xDE00)}},
      {"high at end", "x\xEF\xBF\xBD", std::u16string{u'x', char16_t(0xD83D)}},
      {"reversed pair", "\xEF\xBF\xBD\xEF\xBF\xBD", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}},
      {"BMP", "\xE2\x82\xAC", u"\u20AC"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8) << c.name;
}

TEST(Utf, BstrRoundTripKeepsEmbeddedNul) {
  const std::string text("key\0value", 9);
  BSTR b = zrix::bstrFromUtf8(text);
  // The length comes from the std::string, so the NUL after "key" does not end the text.
  EXPECT_EQ(SysStringLen(b), 9u);
  EXPECT_EQ(zrix::utf8FromBstr(b), text);
  SysFreeString(b);
  EXPECT_EQ(zrix::utf8FromBstr(nullptr), "");
}

TEST(Guid, TextBothWays) {
  constexpr GUID g = zrix::guid("{1cf2b120-547D-101B-8E65-08002B2BD119}");
  // The text is parsed at compile time, and lower-case hex digits are accepted; writing it back
  // gives capitals.
  static_assert(g.Data1 == 0x1CF2B120 && g.Data2 == 0x547D && g.Data4[7] == 0x19);
  EXPECT_EQ(zrix::guidText(g), "{1CF2B120-547D-101B-8E65-08002B2BD119}");
  OLECHAR text[39];
  // The text has 38 characters, and both the buffer size and the result count the terminator. With
  // room for only 38, nothing fits and the result is 0.
  EXPECT_EQ(StringFromGUID2(g, text, 39), 39);
  EXPECT_EQ(std::u16string_view(text), u"{1CF2B120-547D-101B-8E65-08002B2BD119}");
  EXPECT_EQ(StringFromGUID2(g, text, 38), 0);
  CLSID back{};
  EXPECT_EQ(CLSIDFromString(text, &back), S_OK);
  EXPECT_EQ(back, g);
  // In order: no braces, one digit short, a plus sign for a hyphen, a G among the hex digits, a
  // character after the closing brace, and no text at all.
  for (const char16_t* bad : {u"1CF2B120-547D-101B-8E65-08002B2BD119", u"{1CF2B120-547D-101B-8E65-08002B2BD11}",
                              u"{1CF2B120+547D-101B-8E65-08002B2BD119}", u"{1CF2B120-547D-101B-8E65-08002B2BD11G}",
                              u"{1CF2B120-547D-101B-8E65-08002B2BD119}x", u""}) {
    EXPECT_EQ(CLSIDFromString(bad, &back), CO_E_CLASSSTRING) << zrix::utf16ToUtf8(bad);
  }
}

}  // namespace
