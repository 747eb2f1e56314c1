/*
 * Checks how the trace settings and the scramble flag are read from the registry under the test's
 * machine root. A test builds keys through ScopedMachineKeys, runs the reader and compares the
 * result; the helper's destructor then removes the keys so that the next test starts empty. A
 * missing subkey must leave the struct as it was, while a missing or wrongly typed value must give
 * its default.
 */
#include <gtest/gtest.h>

#include <string>

#include "connector/tracer/trace_settings.h"
#include "tests/connector/tracer/trace_test_support.h"

namespace {

using qvr::test::ScopedMachineKeys;
using trace_settings::ReadScrambleFlag;
using trace_settings::ReadTraceSettings;
using trace_settings::TraceSettings;

const std::wstring kDefault = std::wstring(ScopedMachineKeys::kTrace) + L"\\Default";

// Four distinct values that are neither defaults nor caps, so an untouched field can be told from
// one that was written.
TraceSettings Sentinel() {
  TraceSettings s;
  s.fileEnable = 7;
  s.debugEnable = 8;
  s.fileMaxLevel = 9;
  s.debugMaxLevel = 10;
  return s;
}

TEST(ReadTraceSettings, LeavesTheValuesAloneWithoutTheSubkey) {
  ScopedMachineKeys keys;
  for (bool traceKey : {false, true}) {
    // In the second round the Trace key exists, but Settings names a subkey that does not, which
    // must count as no subkey too.
    if (traceKey) keys.SetString(ScopedMachineKeys::kTrace, L"Settings", L"Missing");
    TraceSettings s = Sentinel();
    ReadTraceSettings(s);
    EXPECT_EQ(7u, s.fileEnable);
    EXPECT_EQ(8u, s.debugEnable);
    EXPECT_EQ(9u, s.fileMaxLevel);
    EXPECT_EQ(10u, s.debugMaxLevel);
  }
}

TEST(ReadTraceSettings, GivesDefaultsForMissingValues) {
  ScopedMachineKeys keys;
  keys.CreateKey(kDefault.c_str());
  TraceSettings s = Sentinel();
  ReadTraceSettings(s);
  EXPECT_EQ(0u, s.fileEnable);
  EXPECT_EQ(0u, s.debugEnable);
  EXPECT_EQ(500u, s.fileMaxLevel);
  EXPECT_EQ(400u, s.debugMaxLevel);
}

TEST(ReadTraceSettings, ReadsDwordsCapsThemAndDefaultsOtherTypes) {
  ScopedMachineKeys keys;
  keys.SetString(kDefault.c_str(), L"TraceFileEnable", L"1");
  keys.SetDword(kDefault.c_str(), L"TraceDebugEnable", 1);
  keys.SetDword(kDefault.c_str(), L"TraceFileMaxLevel", 1000);
  // These bytes are 300 in little-endian order, so a reader that ignored the type would give 300
  // and not the default 400.
  const BYTE twoBytes[] = {0x2c, 0x01};
  keys.SetBinary(kDefault.c_str(), L"TraceDebugMaxLevel", twoBytes, sizeof(twoBytes));
  TraceSettings s = Sentinel();
  ReadTraceSettings(s);
  EXPECT_EQ(0u, s.fileEnable) << "a REG_SZ counts as missing";
  EXPECT_EQ(1u, s.debugEnable);
  EXPECT_EQ(800u, s.fileMaxLevel);
  EXPECT_EQ(400u, s.debugMaxLevel);
}

TEST(ReadTraceSettings, SettingsSelectsTheSubkey) {
  ScopedMachineKeys keys;
  const std::wstring custom = std::wstring(ScopedMachineKeys::kTrace) + L"\\Support";
  keys.SetDword(kDefault.c_str(), L"TraceFileMaxLevel", 300);
  keys.SetDword(custom.c_str(), L"TraceFileMaxLevel", 700);
  keys.SetDword(custom.c_str(), L"TraceFileEnable", 1);
  keys.SetString(ScopedMachineKeys::kTrace, L"Settings", L"Support");
  TraceSettings s;
  ReadTraceSettings(s);
  EXPECT_EQ(1u, s.fileEnable);
  EXPECT_EQ(700u, s.fileMaxLevel);
}

TEST(ReadScrambleFlag, IsOnUnlessTheValueReadsZero) {
  EXPECT_TRUE(ReadScrambleFlag()) << "no environment key";
  ScopedMachineKeys keys;
  keys.CreateKey(ScopedMachineKeys::kEnvironment);
  EXPECT_TRUE(ReadScrambleFlag()) << "no value";
  keys.SetString(ScopedMachineKeys::kEnvironment, L"EncryptSupportInfo", L"0");
  EXPECT_FALSE(ReadScrambleFlag()) << "the text 0";
  keys.SetString(ScopedMachineKeys::kEnvironment, L"EncryptSupportInfo", L"1");
  EXPECT_TRUE(ReadScrambleFlag()) << "the text 1";
  // The stored bytes decide. L"0" with its terminator is 30 00 00 00, the same four bytes as the
  // number 0x30, while the number 0 is four zero bytes and leaves the flag on.
  keys.SetDword(ScopedMachineKeys::kEnvironment, L"EncryptSupportInfo", 0);
  EXPECT_TRUE(ReadScrambleFlag()) << "the number 0 is not the character 0";
  keys.SetDword(ScopedMachineKeys::kEnvironment, L"EncryptSupportInfo", 0x30);
  EXPECT_FALSE(ReadScrambleFlag()) << "the number 0x30";
  keys.SetString(ScopedMachineKeys::kEnvironment, L"EncryptSupportInfo", L"00");
  EXPECT_TRUE(ReadScrambleFlag()) << "longer than 4 bytes";
}

}  // namespace
