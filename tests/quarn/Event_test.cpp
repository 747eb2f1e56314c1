/*
 * Exercises Event for signalling and waiting, for the class, code and site of the errors it
 * raises, and for releasing its handle when construction fails midway. Create, set and reset go
 * through an EventCalls table that ScopedEventCalls swaps, while waits go through the process
 * clock, which is either the stepped test clock or a ScriptedWaitClock. Both swaps are
 * process-wide and undone by destructors. The allocation test arms g_failNextAllocation, which the
 * operator new at the end, replaced for the whole program, uses up.
 */
#include "quarn/src/threading/windows/Event.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include "common/clock.h"
#include "quarn/threading_error.h"
#include "tests/support/test_env.h"

// The next allocation of this program fails once when set (the replaced
// operator new below); only the Event test that arms it uses it.
bool g_failNextAllocation = false;

namespace {

using quarn::threading::Event;
using quarn::threading::EventError;
using quarn::threading::WaitError;
using quarn::threading::detail::EventCalls;
using quarn::threading::detail::SetEventCalls;

TEST(Event, TimedWaitOnAutoResetEventConsumesOneSignal) {
  Event event(false, false);
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0));
}

TEST(Event, ManualResetEventStaysSignalledUntilReset) {
  Event event(true, true);
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.Wait(0));
  event.Reset();
  EXPECT_FALSE(event.Wait(0));
}

TEST(Event, TimedWaitEndsAtTheSteppedDeadline) {
  Event event(false, false);
  bool result = true;
  std::thread waiter([&] { result = event.Wait(250); });
  // Waits until the thread is asleep on the test clock. Advancing earlier would let the waiter
  // count its 250 ms from the later time and never reach the deadline.
  ASSERT_TRUE(qvr::test::Current().clock->WaitForSleepers(1));
  qvr::test::Current().clock->Advance(250);
  waiter.join();
  EXPECT_FALSE(result);
}

TEST(Event, UntimedWaitReturnsWhenSetFromAnotherThread) {
  Event event(false, false);
  std::thread waiter([&] { event.Wait(); });
  ASSERT_TRUE(qvr::test::Current().clock->WaitForSleepers(1));
  event.Set();
  waiter.join();
  EXPECT_FALSE(event.Wait(0));
}

TEST(Event, HandleServesWaitsOutsideTheClass) {
  Event event(true, false);
  ASSERT_NE(nullptr, event.GetHandle());
  EXPECT_EQ(event.GetHandle(), event.GetWaitExtendedSupport()->GetHandle());
  ::SetEvent(event.GetHandle());
  EXPECT_TRUE(event.Wait(0));
}

// What a raised threading error must look like.
struct Expected {
  bool event;  // EventError, else WaitError
  uint32_t code;
  uint32_t line;
};

// An error of the wrong class lands in the other catch block and fails there on expected.event. An
// exception of a third kind passes through to GoogleTest, which fails the test. The ASSERTs leave
// only this helper, not the calling test.
template <class F>
void ExpectRaises(const Expected& expected, F&& call, const std::string& label) {
  try {
    call();
    ADD_FAILURE() << label << ": no error";
  } catch (const EventError& e) {
    EXPECT_TRUE(expected.event) << label;
    ASSERT_NE(nullptr, e.Context()) << label;
    EXPECT_STREQ("quarn::threading::EventError", e.Context()->name) << label;
    EXPECT_STREQ("src\\threading\\windows\\Event", e.Context()->file) << label;
    EXPECT_EQ(expected.code, e.Context()->code) << label;
    EXPECT_EQ(expected.line, e.Context()->line) << label;
  } catch (const WaitError& e) {
    EXPECT_FALSE(expected.event) << label;
    ASSERT_NE(nullptr, e.Context()) << label;
    EXPECT_STREQ("quarn::threading::WaitError", e.Context()->name) << label;
    EXPECT_STREQ("o:\\quarn\\src\\threading\\windows\\WaitObjectImpl", e.Context()->file) << label;
    EXPECT_EQ(expected.code, e.Context()->code) << label;
    EXPECT_EQ(expected.line, e.Context()->line) << label;
  }
}

// Scripted Win32 answers for the event's own calls.
DWORD g_createError = 0;
// A WINAPI function pointer carries no state, so the error to report comes from g_createError. It
// is set just before the null return because Event picks its error code from the last error.
HANDLE WINAPI FailingCreate(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCWSTR) {
  ::SetLastError(g_createError);
  return nullptr;
}
BOOL WINAPI FailingSet(HANDLE) { return FALSE; }
BOOL WINAPI FailingReset(HANDLE) { return FALSE; }

class ScopedEventCalls {
 public:
  explicit ScopedEventCalls(const EventCalls& calls) : previous_(SetEventCalls(&calls)) {}
  ~ScopedEventCalls() { SetEventCalls(previous_); }

 private:
  const EventCalls* previous_;
};

// A clock whose waits answer with a scripted value.
class ScriptedWaitClock : public qvr::Clock {
 public:
  explicit ScriptedWaitClock(DWORD answer) : answer_(answer), previous_(qvr::SetClock(this)) {}
  ~ScriptedWaitClock() override { qvr::SetClock(previous_); }
  DWORD TickCount() override { return 0; }
  ULONGLONG TickCount64() override { return 0; }
  void Sleep(DWORD) override {}
  DWORD WaitForObject(HANDLE, DWORD) override { return answer_; }
  DWORD WaitForObjects(DWORD, const HANDLE*, BOOL, DWORD) override { return answer_; }
  void SystemTimeAsFileTime(FILETIME* out) override { *out = {}; }
  void LocalTime(SYSTEMTIME* out) override { *out = {}; }

 private:
  DWORD answer_;
  qvr::Clock* previous_;
};

TEST(Event, CreationFailureGivesAccessDeniedOrCreateFailed) {
  EventCalls calls = quarn::threading::detail::RealEventCalls();
  calls.createEvent = &FailingCreate;
  ScopedEventCalls scoped(calls);
  g_createError = ERROR_ACCESS_DENIED;
  ExpectRaises(
      {true, 5, 107}, [] { Event e(false, false); }, "access denied");
  g_createError = ERROR_NOT_ENOUGH_MEMORY;
  ExpectRaises(
      {true, 3, 109}, [] { Event e(false, false); }, "other failure");
}

TEST(Event, FailedSetAndResetAreEventErrors) {
  Event event(false, false);
  EventCalls calls = quarn::threading::detail::RealEventCalls();
  calls.setEvent = &FailingSet;
  calls.resetEvent = &FailingReset;
  ScopedEventCalls scoped(calls);
  ExpectRaises(
      {true, 6, 34}, [&] { event.Set(); }, "Set");
  ExpectRaises(
      {true, 7, 41}, [&] { event.Reset(); }, "Reset");
}

TEST(Event, OperationsWithoutHandleRaiseNoHandle) {
  // Event's constructor throws when it gets no handle, so the case without one is reached through
  // Impl directly.
  Event::Impl impl(nullptr);
  ExpectRaises(
      {true, 1, 32}, [&] { impl.Set(); }, "Set");
  ExpectRaises(
      {true, 1, 39}, [&] { impl.Reset(); }, "Reset");
  ExpectRaises(
      {false, 1, 45}, [&] { impl.Wait(10); }, "Wait(ms)");
  ExpectRaises(
      {false, 1, 59}, [&] { impl.Wait(); }, "Wait()");
}

TEST(Event, WaitResultsOtherThanSignalOrTimeoutAreWaitErrors) {
  struct Case {
    DWORD answer;
    Expected timed;
    Expected untimed;
  };
  // For one object only WAIT_OBJECT_0 is a signal, so WAIT_OBJECT_0 + 1 counts as a failure, code
  // 0, like WAIT_FAILED. An abandoned wait has code 3 of its own.
  const Case cases[] = {
      {WAIT_ABANDONED, {false, 3, 52}, {false, 3, 64}},
      {WAIT_FAILED, {false, 0, 54}, {false, 0, 66}},
      {WAIT_OBJECT_0 + 1, {false, 0, 54}, {false, 0, 66}},
  };
  Event event(false, false);
  for (const auto& c : cases) {
    ScriptedWaitClock clock(c.answer);
    std::string label = "answer " + std::to_string(c.answer);
    ExpectRaises(
        c.timed, [&] { event.Wait(10); }, label + " Wait(ms)");
    ExpectRaises(
        c.untimed, [&] { event.Wait(); }, label + " Wait()");
  }
  // Untimed wait with a timeout answer (a released sleeper) is a failed wait,
  // too.
  ScriptedWaitClock timeout(WAIT_TIMEOUT);
  ExpectRaises(
      {false, 0, 66}, [&] { event.Wait(); }, "timeout Wait()");
  EXPECT_FALSE(event.Wait(10));
}

HANDLE g_createdEvent = nullptr;
HANDLE WINAPI CreateThenFailTheNextAllocation(LPSECURITY_ATTRIBUTES security, BOOL manual, BOOL initial, LPCWSTR name) {
  g_createdEvent = ::CreateEventW(security, manual, initial, name);
  // Armed only after the event exists, so the failing allocation is the constructor's own and the
  // handle is already open when it throws.
  g_failNextAllocation = true;
  return g_createdEvent;
}

TEST(Event, AllocationFailureAfterCreationClosesTheEvent) {
  EventCalls calls = quarn::threading::detail::RealEventCalls();
  calls.createEvent = &CreateThenFailTheNextAllocation;
  ScopedEventCalls scoped(calls);
  EXPECT_THROW(Event(false, false), std::bad_alloc);
  EXPECT_FALSE(g_failNextAllocation) << "the allocation was not reached";
  ASSERT_NE(nullptr, g_createdEvent);
  DWORD flags = 0;
  // The call fails for a handle that is closed, which is how the test sees that the constructor
  // released it.
  EXPECT_FALSE(::GetHandleInformation(g_createdEvent, &flags)) << "the event's handle was lost open";
}

}  // namespace

// The flag is cleared before the throw, so exactly one allocation fails and the handling of the
// error can allocate again. malloc(0) may return null, which here would look like exhaustion, so a
// size of 0 asks for 1 byte.
void* operator new(std::size_t size) {
  if (g_failNextAllocation) {
    g_failNextAllocation = false;
    throw std::bad_alloc();
  }
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}

// Blocks come from malloc, so both forms of delete have to give them back with free.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
