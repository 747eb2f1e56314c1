// Entry names that extract on Windows as themselves: each rule of the
// mapping, and safe names left alone.
#include "connector/packers/packer_file_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
  std::wstring name;
  std::wstring safe;
};

// Longer than 65535, the most a zip's 16-bit name length can express. It must be defined before
// kNames, which copies it during start-up.
const std::wstring kLong(66000, L'n');

// "Aux." needs no prefix: once its final dot is replaced it no longer names a device. An overlong
// name keeps a short extension (124 + 4 = 128), but a 41-character one is cut off with the rest.
// In the emoji case the pair would take units 128 and 129, so both go and 127 remain.
const NameCase kNames[] = {
    {L"setup.exe", L"setup.exe"},
    {L"0123456789abcdef.txt", L"0123456789abcdef.txt"},
    {L"CON", L"_CON"},
    {L"nul", L"_nul"},
    {L"com1.txt", L"_com1.txt"},
    {L"LPT9.tar.gz", L"_LPT9.tar.gz"},
    {L"Aux.", L"Aux_"},
    {L"com0.txt", L"com0.txt"},
    {L"COM10", L"COM10"},
    {L"console", L"console"},
    {L"a.", L"a_"},
    {L"b ", L"b_"},
    {L"c. .", L"c___"},
    {L"...", L"___"},
    {L"x<y>.exe", L"x_y_.exe"},
    {L"q?\"|*:", L"q_____"},
    {L"tab\tname", L"tab_name"},
    {L"", L"_"},
    {kLong + L".exe", std::wstring(124, L'n') + L".exe"},
    {kLong, std::wstring(128, L'n')},
    {std::wstring(200, L'a') + L"." + std::wstring(40, L'b'), std::wstring(128, L'a')},
    // The cut never splits a surrogate pair.
    {std::wstring(127, L'a') + L"\U0001F600" + std::wstring(10, L'z'), std::wstring(127, L'a')},
    {std::wstring(120, L'd') + L"...........", std::wstring(120, L'd') + L"________"},
};

TEST(SafeEntryName, MapsWhatWindowsRefusesAndKeepsTheRest) {
  for (const NameCase& c : kNames) {
    const std::wstring safe = send2zq_packer::SafeEntryName(c.name);
    EXPECT_EQ(c.safe, safe) << std::string(c.name.begin(), c.name.begin() + std::min<size_t>(c.name.size(), 40));
    EXPECT_LE(safe.size(), send2zq_packer::kLongestEntryName);
    EXPECT_EQ(safe, send2zq_packer::SafeEntryName(safe)) << "a safe name is left alone";
  }
}

}  // namespace
