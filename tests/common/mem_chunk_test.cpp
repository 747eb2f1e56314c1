/*
 * Pins down how a growable block keeps its used size apart from its allocated size, when its
 * memory moves and what is left after a failed allocation. The same rules are then checked for a
 * buffer that starts in an inline array and for the text export built on it. Blocks come from the
 * root's heap, so LiveBlocks shows a leak, and faults set on sys.52 or sys.53 make an allocation
 * fail.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/records/mem_chunk.h"
#include "common/records/rec_string.h"
#include "tests/common/framework_test_support.h"

namespace {

using qvr::test::FrameworkTest;

const velda::result_t kOutOfMemory = static_cast<velda::result_t>(0x80000041);

class MemChunkTest : public FrameworkTest {};

TEST_F(MemChunkTest, ReserveGrowsAndKeepsWhenAsked) {
  cMemChunk chunk;
  EXPECT_EQ(RootSystem(), chunk.heap());
  char* data = static_cast<char*>(chunk.Reserve(100, false));
  ASSERT_NE(nullptr, data);
  EXPECT_EQ(100u, chunk.used());
  EXPECT_EQ(100u, chunk.allocated());
  memset(data, 'k', 100);

  // Reserve sets the used size to what was asked but never shrinks the block: 40 of 100 bytes are
  // used afterwards, and the pointer stays good.
  EXPECT_EQ(data, chunk.Reserve(40, false)) << "a smaller size keeps the block";
  EXPECT_EQ(40u, chunk.used());
  EXPECT_EQ(100u, chunk.allocated());
  EXPECT_EQ(data, chunk.Reserve(cMemChunk::kKeepSize, false));
  EXPECT_EQ(40u, chunk.used());

  char* grown = static_cast<char*>(chunk.Reserve(300, true));
  ASSERT_NE(nullptr, grown);
  // Only 40 bytes count as used when the block grows, yet all 100 must survive: what is kept goes
  // by the allocated size.
  EXPECT_EQ(std::string(100, 'k'), std::string(grown, 100));
  EXPECT_EQ(300u, chunk.allocated());
  EXPECT_EQ(1u, LiveBlocks());
  chunk.Free();
  EXPECT_EQ(nullptr, chunk.data());
  EXPECT_EQ(0u, chunk.used());
  EXPECT_EQ(0u, chunk.allocated());
  EXPECT_EQ(0u, LiveBlocks());
}

// Failed, or answering success without storing a block: either way no block.
TEST_F(MemChunkTest, AFailedGrowthLeavesNoBlock) {
  for (bool keep : {false, true}) {
    for (velda::result_t answer : {kOutOfMemory, velda::kOk}) {
      SCOPED_TRACE(std::string(keep ? "keep" : "anew") + (answer == velda::kOk ? ", no block" : ", failed"));
      cMemChunk chunk;
      ASSERT_NE(nullptr, chunk.Reserve(16, false));
      // Growing with the contents kept goes through sys.53, growing anew through sys.52, so the
      // fault has to follow the flag to be hit.
      control_->Fail(keep ? "sys.53" : "sys.52", answer);
      // Even with keep set, a failed growth costs the old 16 bytes. A caller cannot go back to the
      // former contents after a null.
      EXPECT_EQ(nullptr, chunk.Reserve(64, keep));
      EXPECT_EQ(nullptr, chunk.data());
      EXPECT_EQ(0u, chunk.used());
      EXPECT_EQ(0u, chunk.allocated());
      EXPECT_EQ(0u, LiveBlocks()) << "the old block went back to the heap";
    }
  }
}

TEST_F(MemChunkTest, ResizeFollowsTheSize) {
  cMemChunk chunk;
  ASSERT_NE(nullptr, chunk.Resize(64, false));
  EXPECT_EQ(64u, chunk.allocated());
  void* data = chunk.data();
  EXPECT_EQ(data, chunk.Resize(64, true)) << "the same size changes nothing";
  EXPECT_EQ(data, chunk.Resize(cMemChunk::kKeepSize, true)) << "-1 is the used size";
  memcpy(data, "abcdefgh", 8);
  // Unlike Reserve, Resize shrinks the allocation as well: 64 bytes become 8. The block may move,
  // so the contents are compared and not the address.
  char* smaller = static_cast<char*>(chunk.Resize(8, true));
  ASSERT_NE(nullptr, smaller);
  EXPECT_EQ(0, memcmp(smaller, "abcdefgh", 8));
  EXPECT_EQ(8u, chunk.used());
  EXPECT_EQ(8u, chunk.allocated());
  // Size 0 frees the block, so this null is the regular answer and no failure.
  EXPECT_EQ(nullptr, chunk.Resize(0, true));
  EXPECT_EQ(0u, chunk.allocated());
  EXPECT_EQ(0u, LiveBlocks());
}

TEST_F(MemChunkTest, WithoutAHeapNothingIsAllocated) {
  // The empty root is bound before the chunk is made, so the chunk starts out without a heap.
  qvr::test::BoundFramework none(nullptr);
  cMemChunk chunk;
  EXPECT_EQ(nullptr, chunk.heap());
  EXPECT_EQ(nullptr, chunk.Reserve(10, false));
  EXPECT_EQ(0u, chunk.used());
}

TEST_F(MemChunkTest, BuffMovesInlineContentsToTheHeapAndBack) {
  cBuff<char, 256> buffer;
  EXPECT_TRUE(buffer.IsInline());
  EXPECT_EQ(256u, buffer.allocated());
  EXPECT_EQ(0u, buffer.used());
  char* data = static_cast<char*>(buffer.Reserve(100, false));
  ASSERT_TRUE(buffer.IsInline());
  EXPECT_EQ(100u, buffer.used());
  memset(data, 'i', 100);
  EXPECT_EQ(0u, LiveBlocks());

  // 300 bytes do not fit the 256 inline ones, so a heap block of exactly 300 is taken and the
  // inline contents are copied into it.
  char* heap = static_cast<char*>(buffer.Reserve(300, true));
  ASSERT_NE(nullptr, heap);
  EXPECT_FALSE(buffer.IsInline());
  EXPECT_EQ(std::string(100, 'i'), std::string(heap, 100));
  EXPECT_EQ(300u, buffer.used());
  EXPECT_EQ(300u, buffer.allocated());
  EXPECT_EQ(1u, LiveBlocks());

  // Free gives the heap block back and falls back to the inline array, so the buffer has its 256
  // bytes again and can be used further.
  buffer.Free();
  EXPECT_TRUE(buffer.IsInline());
  EXPECT_EQ(256u, buffer.allocated());
  EXPECT_EQ(0u, buffer.used());
  EXPECT_EQ(0u, LiveBlocks());
}

TEST_F(MemChunkTest, BuffResizeNeverFreesTheInlineBuffer) {
  cBuff<char, 256> buffer;
  EXPECT_TRUE(buffer.Resize(10, true) != nullptr);
  EXPECT_TRUE(buffer.IsInline());
  EXPECT_EQ(10u, buffer.used());
  ASSERT_TRUE(buffer.Resize(400, true) != nullptr);
  EXPECT_FALSE(buffer.IsInline());
  // 20 bytes would fit inline, but a buffer that has moved stays on the heap when it shrinks: it
  // has 20 bytes allocated, not 256. Only size 0 brings it back.
  ASSERT_TRUE(buffer.Resize(20, true) != nullptr);
  EXPECT_EQ(20u, buffer.allocated());
  EXPECT_EQ(nullptr, buffer.Resize(0, true));
  EXPECT_TRUE(buffer.IsInline());
  // The inline array is no heap memory; passing it to the heap to free or regrow would be a
  // misuse, and none may be counted.
  EXPECT_EQ(0u, control_->HeapMisuses());
  EXPECT_EQ(0u, LiveBlocks());
}

TEST_F(MemChunkTest, AFailedBuffGrowthStaysInline) {
  cBuff<unsigned char, 256> buffer;
  buffer.Reserve(10, false);
  // Leaving the inline array takes a fresh block even with keep set, hence sys.52 here and not
  // sys.53.
  control_->Fail("sys.52", kOutOfMemory);
  // Where a chunk loses its heap block on a failed growth, the inline array cannot be lost: the 10
  // used bytes and the capacity of 256 stay as they were.
  EXPECT_EQ(nullptr, buffer.Reserve(1000, true));
  EXPECT_TRUE(buffer.IsInline());
  EXPECT_EQ(10u, buffer.used());
  EXPECT_EQ(256u, buffer.allocated());
}

TEST_F(MemChunkTest, ALargeBuffTakesTheGivenHeap) {
  cBuff<char, 512> buffer(RootSystem());
  EXPECT_EQ(RootSystem(), buffer.heap());
  EXPECT_EQ(512u, buffer.allocated());
  // 513 is the smallest size that no longer fits the 512 inline bytes.
  ASSERT_NE(nullptr, buffer.Reserve(513, false));
  EXPECT_FALSE(buffer.IsInline());
  EXPECT_EQ(1u, LiveBlocks());
}

TEST_F(MemChunkTest, CharBuffExportsShortTextsInline) {
  cRecString text(L"hello");
  cCharBuff<256> buffer(text, velda::kCodePageNarrow);
  EXPECT_EQ(velda::kOk, buffer.result());
  EXPECT_TRUE(buffer.IsInline());
  EXPECT_STREQ("hello", buffer.c_str());
  EXPECT_EQ(5u, buffer.used()) << "the size the export reports";
}

TEST_F(MemChunkTest, CharBuffRetriesLongTextsOnTheHeap) {
  const std::wstring wide(600, L'w');
  cRecString text(wide.c_str());
  // Cleared after the text is built, so that the count covers the buffer's constructor alone.
  control_->ClearCalls();
  cCharBuff<256> buffer(text, velda::kCodePageNarrow);
  EXPECT_EQ(velda::kOk, buffer.result());
  EXPECT_FALSE(buffer.IsInline());
  EXPECT_EQ(std::string(600, 'w'), buffer.c_str());
  EXPECT_EQ(600u, buffer.used());
  // The first export meets 256 bytes where 600 are needed; the second writes into a heap block.
  // The used size of 600 leaves out the terminator.
  EXPECT_EQ(2u, control_->CallCount("func.38.10a92e27")) << "one export, one retry";
}

TEST_F(MemChunkTest, CharBuffReportsAFailedGrowth) {
  const std::wstring wide(600, L'w');
  cRecString text(wide.c_str());
  control_->Fail("sys.52", kOutOfMemory);
  cCharBuff<256> buffer(text, velda::kCodePageNarrow);
  // The heap's own error is passed on, and a used size of 0 keeps a partial export from looking
  // like a text.
  EXPECT_EQ(kOutOfMemory, buffer.result());
  EXPECT_TRUE(buffer.IsInline());
  EXPECT_EQ(0u, buffer.used());
}

TEST_F(MemChunkTest, ToCharBuffReturnsTheBufferByValue) {
  cRecString text(L"value");
  cCharBuff<256> narrow = text.ToCharBuff(velda::kCodePageNarrow);
  EXPECT_STREQ("value", narrow.c_str());
  const std::wstring wide(400, L'x');
  cRecString longText(wide.c_str());
  // 400 UTF-16 units take 800 bytes, more than the 256 inline ones, so this return by value has to
  // carry a heap block, while the short text above lies inside the returned object.
  cCharBuff<256> utf16 = longText.ToCharBuff(velda::kCodePageUtf16);
  EXPECT_EQ(velda::kOk, utf16.result());
  EXPECT_EQ(wide, reinterpret_cast<const wchar_t*>(utf16.c_str()));
}

}  // namespace
