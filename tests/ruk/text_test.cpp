/*
 * Checks the conversions between narrow and wide strings, which follow the current C locale. The
 * Copy functions report failure through a result code, while the To functions throw std::bad_cast
 * for the same input. Tests that need another locale set it through LocaleScope and are skipped
 * where code page 932 is not installed.
 */
#include "ruk/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <typeinfo>

namespace ruk {
namespace {

// Passes the size along so that zero characters inside the string survive the comparison.
std::wstring W(const string16_t& s) { return std::wstring(s.c_str(), s.size()); }

TEST(Text, WidensAndNarrowsInTheCLocale) {
  EXPECT_EQ(L"plain text", W(text::ToString16("plain text")));
  EXPECT_EQ(L"plain text", W(text::ToString16(std::string("plain text"))));
  EXPECT_EQ(L"wide", W(text::ToString16(L"wide")));
  EXPECT_EQ("narrow", text::ToStdString(string16_t(L"narrow")));
  EXPECT_EQ(L"copy", text::ToStdWString(string16_t(L"copy")));
}

TEST(Text, ZeroCharactersAreKept) {
  // The explicit length is needed, as the constructor from a plain pointer would stop at the zero
  // and keep only "a".
  const std::string withNul("a\0b", 3);
  const string16_t wide = text::ToString16(withNul);
  ASSERT_EQ(3u, wide.size());
  EXPECT_EQ(L'\0', wide[1]);
  EXPECT_EQ(withNul, text::ToStdString(wide));
}

TEST(Text, NarrowingACharacterTheLocaleCannotExpressFails) {
  // Two characters, the second being U+0416, which the C locale cannot express in narrow form.
  const wchar_t zhe[] = L"a\x0416";
  std::string narrow = "kept";
  EXPECT_EQ(eInvalidArgument, text::detail::CopyToNarrow(zhe, zhe + 2, narrow));
  string8_t narrow8;
  EXPECT_EQ(eInvalidArgument, text::detail::CopyToNarrow(zhe, zhe + 2, narrow8));
  try {
    text::ToStdString(string16_t(zhe));
    FAIL() << "no throw";
  } catch (const std::bad_cast& e) {
    EXPECT_STREQ("bad cast", e.what());
  }
}

// Restores the process's C locale at the end of a test that changes it.
class LocaleScope {
 public:
  // A null locale only queries the current name. It is copied because a later setlocale call may
  // overwrite the returned text.
  LocaleScope() : m_saved(std::setlocale(LC_ALL, nullptr)) {}
  ~LocaleScope() { std::setlocale(LC_ALL, m_saved.c_str()); }

 private:
  std::string m_saved;
};

TEST(Text, WidensDoubleByteCharactersOfTheCurrentLocale) {
  LocaleScope scope;
  if (!std::setlocale(LC_ALL, ".932")) GTEST_SKIP() << "code page 932 is not available";
  const char pair[] = "a\x82\xa0";  // 'a' and one character of two bytes
  string16_t wide;
  EXPECT_EQ(sOk, text::detail::CopyToString16(pair, pair + 3, wide));
  // Three bytes become two characters: 0x61 stands alone, and 0x82 with 0xA0 forms U+3042.
  ASSERT_EQ(2u, wide.size());
  EXPECT_EQ(L'a', wide[0]);
  EXPECT_EQ(L'\x3042', wide[1]);
  EXPECT_EQ(std::string(pair), text::ToStdString(wide));
}

TEST(Text, WideningATruncatedDoubleByteCharacterFails) {
  LocaleScope scope;
  if (!std::setlocale(LC_ALL, ".932")) GTEST_SKIP() << "code page 932 is not available";
  const char lead[] = "a\x82";  // a lead byte without its trail byte
  string16_t target;
  const result_t r = text::detail::CopyToString16(lead, lead + 2, target);
  // Where the runtime accepts the lone byte there is no failure to check.
  if (r == sOk) GTEST_SKIP() << "Wine's mbtowc accepts a lead byte without its trail byte";
  EXPECT_EQ(eInvalidArgument, r);
  EXPECT_THROW(text::ToString16(lead), std::bad_cast);
}

TEST(Text, WideRangeForms) {
  const wchar_t text[] = L"abcdef";
  // The end is exclusive, so offsets 1 to 4 give "bcd"; the next form takes a length instead.
  EXPECT_EQ(L"bcd", W(WideRangeToRukString(text + 1, text + 4)));
  EXPECT_EQ(L"ab", W(WideStrToRukString(text, 2)));
  // A null pointer gives an empty string even with a length of 5.
  EXPECT_TRUE(WideStrToRukString(nullptr, 5).empty());
  string16_t target(L"old text that is replaced");
  EXPECT_EQ(sOk, CopyWideRangeToString16(text, text + 3, target));
  EXPECT_EQ(L"abc", W(target));
  std::wstring standard = L"old";
  EXPECT_EQ(sOk, text::detail::CopyToStdWString(text, text + 6, standard));
  EXPECT_EQ(L"abcdef", standard);
}

}  // namespace
}  // namespace ruk
