/*
 * Implements the test doubles and the leak check shared by the ruk tests. The allocator passes
 * requests to the process heap and counts them, the tracer stores written lines, and the locator
 * answers from its tables. LocatorWorld wires the first two into the third.
 */
#include "tests/ruk/ruk_fakes.h"

#include <windows.h>

#include <cstring>

namespace ruk::test {

void* CountingAllocator::Alloc(std::size_t size) {
  ++m_allocs;
  // The call is counted before the test: after 4 calls FailFrom(1) sets the limit to 5, so the
  // next call fails.
  if (m_failFrom != 0 && m_allocs >= m_failFrom) {
    ++m_failed;
    return nullptr;
  }
  return ::HeapAlloc(::GetProcessHeap(), 0, size);
}

void* CountingAllocator::Realloc(void* block, std::size_t size) {
  return ::HeapReAlloc(::GetProcessHeap(), 0, block, size);
}

void CountingAllocator::Free(void* block) {
  ++m_frees;
  ::HeapFree(::GetProcessHeap(), 0, block);
}

result_t RecordingTracer::GetBuffer(std::uint32_t level, char** buffer, std::uint32_t size) {
  bufferCalls.push_back({level, size});
  if (refuseFrom != 0 && static_cast<int>(bufferCalls.size()) >= refuseFrom) return eNotImplemented;
  // Level 1000 leaves m_level alone, so Write files an enlarged line under the level it began
  // with.
  if (level != 1000) m_level = level;
  char* block = new char[size];
  if (*buffer && level == 1000) {
    // Enlarging keeps what was written; the old block stays owned here.
    std::memcpy(block, *buffer, m_lastSize);
  }
  m_lastSize = size;
  m_buffers.push_back(block);
  *buffer = block;
  return sOk;
}

result_t RecordingTracer::Write(char* buffer, std::uint32_t length) {
  ++writes;
  lines.emplace_back(m_level, std::string(buffer, length));
  return sOk;
}

// Replaced blocks are kept until here, so a pointer handed out earlier stays valid for the
// tracer's life.
RecordingTracer::~RecordingTracer() {
  for (char* block : m_buffers) delete[] block;
}

result_t FakeLocator::GetService(iid_t iid, std::uint32_t sid, void** out) {
  calls.emplace_back(iid, sid);
  // A scripted result is looked up first and so overrides an object provided under the same key.
  auto result = m_results.find({iid, sid});
  if (result != m_results.end()) return result->second;
  auto object = m_objects.find({iid, sid});
  if (object == m_objects.end()) return eNoInterface;
  return object->second->QueryInterface(iid, out);
}

LocatorWorld::LocatorWorld()
    : allocator(MakeObject<CountingAllocator>()),
      tracer(MakeObject<RecordingTracer>()),
      locator(MakeObject<FakeLocator>()) {
  locator->Provide(IAllocator::IID, static_cast<IAllocator*>(allocator.get()));
  locator->Provide(ITracer::IID, static_cast<ITracer*>(tracer.get()));
}

// Comparing with a starting count keeps objects that were alive before the test from failing it.
void RukTest::SetUp() { m_liveAtStart = detail::ObjectModuleAutoLock::GetCount(); }

void RukTest::TearDown() {
  EXPECT_EQ(m_liveAtStart, detail::ObjectModuleAutoLock::GetCount()) << "framework objects left alive";
}

}  // namespace ruk::test
