/*
 * Checks the helper functions of the agent SDK: string allocation and conversion, hex text, the
 * precise clock, interlocked counters and zero-filled memory chunks. The tests call the SDK's free
 * functions directly and release what these allocate with the matching free function or a Ref. Two
 * tests reach into shared test state: one sets the test environment's clock, the other the SDK's
 * control object, which it resets before and after use.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "sdk/agent/zqerr.h"
#include "sdk/agent/zqstd.h"
#include "testbed/agent_sdk/control.h"
#include "tests/support/sdk_test_util.h"
#include "tests/support/test_env.h"

namespace qvr::test {
namespace {

TEST(AllocWSTR, CopiesAndNullStaysNull) {
  const wchar_t source[] = L"abc";
  wchar_t* copy = ZQSTD_AllocWSTR(source);
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(source, copy);
  EXPECT_STREQ(L"abc", copy);
  ZQSTD_FreeWSTR(copy);
  EXPECT_EQ(nullptr, ZQSTD_AllocWSTR(nullptr));
  ZQSTD_FreeWSTR(nullptr);
}

TEST(ArrayWSTR, AllocatesNullItemsAndFreesItemsWithTheArray) {
  ZQSTD::TYWSTRARR array{nullptr, 0};
  ZQSTD_AllocArrayWSTR(2, &array);
  ASSERT_EQ(2u, array.count);
  // The array arrives with null items, so a caller may fill just some of them: below, item 0 is
  // set and item 1 is still null when the array is freed.
  EXPECT_EQ(nullptr, array.items[0]);
  EXPECT_EQ(nullptr, array.items[1]);
  array.items[0] = ZQSTD_AllocWSTR(L"a");
  ZQSTD_FreeArrayWSTR(&array);
  EXPECT_EQ(nullptr, array.items);
  EXPECT_EQ(0u, array.count);
  EXPECT_EQ(ZQSTDERR_INVALID_ARGUMENT, Catch([] { ZQSTD_AllocArrayWSTR(1, nullptr); }).code);
}

TEST(TextHelpers, ConvertIntoTheCallersBufferOrGiveNull) {
  wchar_t wide[8];
  EXPECT_EQ(wide, ZQSTD_A2WHelper(wide, "Policy", 8));
  EXPECT_STREQ(L"Policy", wide);
  // "Product" has seven characters, so with its terminator it fills this buffer exactly; the size
  // passed to the helpers counts the terminator.
  char narrow[8];
  EXPECT_EQ(narrow, ZQSTD_W2AHelper(narrow, L"Product", 8));
  EXPECT_STREQ("Product", narrow);

  EXPECT_EQ(nullptr, ZQSTD_W2AHelper(narrow, L"too long for it", 8));
  EXPECT_EQ(nullptr, ZQSTD_W2AHelper(narrow, nullptr, 8));
  EXPECT_EQ(nullptr, ZQSTD_A2WHelper(nullptr, "x", 8));
}

TEST(MakeHexDataW, GivesTwoUpperCaseDigitsPerByte) {
  const unsigned char bytes[] = {0x01, 0xAB, 0xFF, 0x00};
  wchar_t* text = ZQSTD_MakeHexDataW(bytes, sizeof bytes);
  EXPECT_STREQ(L"01ABFF00", text);
  ZQSTD_FreeWSTR(text);
  // No bytes still give a real empty string rather than null, and it is freed like any other
  // result.
  text = ZQSTD_MakeHexDataW(nullptr, 0);
  EXPECT_STREQ(L"", text);
  ZQSTD_FreeWSTR(text);
}

TEST(GetPreciseTime, ReadsTheTestsClock) {
  auto* clock = Current().clock;
  ASSERT_NE(nullptr, clock);
  // 2026-01-01 00:00:00.250 UTC.
  ULONGLONG t = 116444736000000000ULL + (1767225600ULL * 1000 + 250) * 10000;
  // FILETIME holds the 64-bit count of 100 ns units in two halves, the low 32 bits first.
  FILETIME ft{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
  clock->SetSystemTime(ft);
  long seconds = -1, ms = 0;
  ZQSTD_GetPreciseTime(&seconds, &ms);
  EXPECT_EQ(1767225600L, seconds);
  EXPECT_EQ(250L, ms);
  // 250 ms plus 1800 ms is 2050 ms, so the seconds go up by 2 and 50 ms remain.
  clock->Advance(1800);
  ZQSTD_GetPreciseTime(&seconds, &ms);
  EXPECT_EQ(1767225602L, seconds);
  EXPECT_EQ(50L, ms);
}

TEST(Interlocked, ReturnsTheNewValue) {
  long volatile n = 5;
  EXPECT_EQ(6, ZQSTD_InterlockedIncrement(&n));
  EXPECT_EQ(5, ZQSTD_InterlockedDecrement(&n));
  EXPECT_EQ(5, n);
}

// Counted, so a test can watch a caller's object gain and lose references;
// a count is never failed, whatever was injected.
TEST(Interlocked, IsCountedAndNeverFailed) {
  using qvr::testbed::agent_sdk::Operation;
  qvr::testbed::agent_sdk::Control* control = ZqmxstdControl();
  control->Reset();
  control->FailNext(Operation::InterlockedIncrement, ZQSTDERR_NO_MEMORY);
  control->FailNext(Operation::InterlockedDecrement, ZQSTDERR_NO_MEMORY);
  long volatile n = 1;
  EXPECT_EQ(2, ZQSTD_InterlockedIncrement(&n));
  EXPECT_EQ(3, ZQSTD_InterlockedIncrement(&n));
  EXPECT_EQ(2, ZQSTD_InterlockedDecrement(&n));
  EXPECT_EQ(2u, control->Calls(Operation::InterlockedIncrement));
  EXPECT_EQ(1u, control->Calls(Operation::InterlockedDecrement));
  // Drops the two injected failures, which were not used up, so that they cannot reach a later
  // test.
  control->Reset();
}

TEST(MemoryChunk, IsZeroFilledOfTheSizeAsked) {
  Ref<ZQSTD::MemoryChunk> chunk;
  ZQSTD_AllocMemoryChunk(5, chunk.out());
  ASSERT_TRUE(chunk);
  EXPECT_EQ(5u, chunk->GetDataSize());
  const unsigned char zeros[5] = {};
  EXPECT_EQ(0, std::memcmp(zeros, chunk->GetDataPtr(), 5));
  EXPECT_EQ(ZQSTDERR_INVALID_ARGUMENT, Catch([] { ZQSTD_AllocMemoryChunk(1, nullptr); }).code);
}

}  // namespace
}  // namespace qvr::test
