/*
 * Checks that AllocStd hands out blocks of the Windows process heap, by asking HeapSize about the
 * pointers it returns. Each test creates its own allocator through CreateInstance and uses it
 * through IAllocator. Asking it for another interface must fail with eNoInterface.
 */
#include "ruk/alloc_std.h"

#include <gtest/gtest.h>

#include <windows.h>

#include "ruk/object_client.h"
#include "tests/ruk/ruk_fakes.h"

namespace ruk {
namespace {

class AllocStdTest : public test::RukTest {};

TEST_F(AllocStdTest, AllocatesOnTheProcessHeap) {
  objptr_t<IAllocator> allocator;
  CreateInstance<AllocStd>(allocator.Ref());
  void* block = allocator->Alloc(24);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(24u, ::HeapSize(::GetProcessHeap(), 0, block));
  void* grown = allocator->Realloc(block, 4096);
  ASSERT_NE(nullptr, grown);
  EXPECT_EQ(4096u, ::HeapSize(::GetProcessHeap(), 0, grown));
  allocator->Free(grown);
}

TEST_F(AllocStdTest, ReallocOfNullAllocatesAndOfSizeZeroFrees) {
  objptr_t<IAllocator> allocator;
  CreateInstance<AllocStd>(allocator.Ref());
  void* block = allocator->Realloc(nullptr, 16);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(16u, ::HeapSize(::GetProcessHeap(), 0, block));
  // Size zero frees the block, so no Free call follows, and the null result does not mean a failed
  // allocation.
  EXPECT_EQ(nullptr, allocator->Realloc(block, 0));
}

TEST_F(AllocStdTest, AnswersOnlyItsInterface) {
  objptr_t<IAllocator> allocator;
  CreateInstance<AllocStd>(allocator.Ref());
  objptr_t<IAllocator> again;
  EXPECT_EQ(sOk, allocator->QueryInterface(IAllocator::IID, again.VoidRef()));
  EXPECT_EQ(allocator.get(), again.get());
  objptr_t<ITracer> tracer;
  EXPECT_EQ(eNoInterface, allocator->QueryInterface(ITracer::IID, tracer.VoidRef()));
}

}  // namespace
}  // namespace ruk
