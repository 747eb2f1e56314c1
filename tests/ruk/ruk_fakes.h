// Test doubles of the ruk interfaces: an allocator that counts and can be
// told to fail, a tracer that records its lines and can refuse buffers, and a
// locator with a plain table of answers. Each is a ruk::Object over the
// simple factory; RukTest checks that every framework object a test created
// is gone at its end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ruk/interfaces.h"
#include "ruk/object.h"
#include "ruk/objptr.h"

namespace ruk::test {

class CountingAllocator : public IAllocator {
 public:
  using Interfaces = InterfaceList<IAllocator>;

  void* Alloc(std::size_t size) override;
  void* Realloc(void* block, std::size_t size) override;
  void Free(void* block) override;

  // Alloc number n (1-based, counted from now) and every later one fail.
  void FailFrom(int n) { m_failFrom = m_allocs + n; }
  int allocs() const { return m_allocs; }
  int frees() const { return m_frees; }
  int outstanding() const { return m_allocs - m_failed - m_frees; }

 protected:
  ~CountingAllocator() = default;

 private:
  int m_allocs = 0;
  int m_frees = 0;
  int m_failed = 0;
  int m_failFrom = 0;
};

class RecordingTracer : public ITracer {
 public:
  using Interfaces = InterfaceList<ITracer>;

  result_t GetBuffer(std::uint32_t level, char** buffer, std::uint32_t size) override;
  result_t Write(char* buffer, std::uint32_t length) override;

  struct BufferCall {
    std::uint32_t level;
    std::uint32_t size;
  };
  std::vector<BufferCall> bufferCalls;
  std::vector<std::pair<std::uint32_t, std::string>> lines;  // level, text
  // GetBuffer call n (1-based) and every later one fail with 0x80000043.
  int refuseFrom = 0;
  int writes = 0;

 protected:
  ~RecordingTracer();

 private:
  std::uint32_t m_level = 0;
  std::uint32_t m_lastSize = 0;
  std::vector<char*> m_buffers;
};

// Answers GetService from a table of (iid, sid) -> object or result; anything
// else is 0x80000001. Calls are recorded.
class FakeLocator : public IServiceLocator {
 public:
  using Interfaces = InterfaceList<IServiceLocator>;

  result_t GetService(iid_t iid, std::uint32_t sid, void** out) override;

  void Provide(iid_t iid, IObject* object, std::uint32_t sid = 0) { m_objects[{iid, sid}] = objptr_t<IObject>(object); }
  void Answer(iid_t iid, result_t result, std::uint32_t sid = 0) { m_results[{iid, sid}] = result; }
  void Clear() { m_objects.clear(); }

  std::vector<std::pair<iid_t, std::uint32_t>> calls;

 protected:
  ~FakeLocator() = default;

 private:
  std::map<std::pair<iid_t, std::uint32_t>, objptr_t<IObject>> m_objects;
  std::map<std::pair<iid_t, std::uint32_t>, result_t> m_results;
};

template <class Impl, class I = Impl>
objptr_t<Object<Impl, SimpleObjectFactory>> MakeObject() {
  objptr_t<Object<Impl, SimpleObjectFactory>> object;
  EXPECT_EQ(sOk, (Object<Impl, SimpleObjectFactory>::CreateInstance(object.Ref())));
  return object;
}

// A locator with a counting allocator and a recording tracer.
struct LocatorWorld {
  LocatorWorld();
  objptr_t<Object<CountingAllocator, SimpleObjectFactory>> allocator;
  objptr_t<Object<RecordingTracer, SimpleObjectFactory>> tracer;
  objptr_t<Object<FakeLocator, SimpleObjectFactory>> locator;
};

// Fails the test when a framework object it created is still alive.
class RukTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  long m_liveAtStart = 0;
};

}  // namespace ruk::test
