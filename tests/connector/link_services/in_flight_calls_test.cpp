// The count of calls in flight that shutdown drains: a closer parks until
// the last call inside has left, whatever came and went while the door was
// open, and the shut door turns new calls away.
#include "connector/link_services/in_flight_calls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/clock.h"
#include "tests/support/test_env.h"

namespace qvr::test {
namespace {

using link_services::InFlightCalls;

// The test's clock in this module while it lives, noting every wait that
// began on a handle already signalled while a call was still inside: a
// closer that met one would spin through its loop instead of parking.
class ParkWatchingClock final : public qvr::Clock {
 public:
  explicit ParkWatchingClock(InFlightCalls& calls)
      : m_inner(*Current().clock), m_calls(calls), m_previous(qvr::SetClock(this)) {}
  ~ParkWatchingClock() override { qvr::SetClock(m_previous); }
  DWORD TickCount() override { return m_inner.TickCount(); }
  ULONGLONG TickCount64() override { return m_inner.TickCount64(); }
  void Sleep(DWORD ms) override { m_inner.Sleep(ms); }
  DWORD WaitForObject(HANDLE handle, DWORD ms) override {
    if (::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0 && m_calls.InFlight() != 0) ++m_spins;
    return m_inner.WaitForObject(handle, ms);
  }
  DWORD WaitForObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) override {
    return m_inner.WaitForObjects(count, handles, waitAll, ms);
  }
  void SystemTimeAsFileTime(FILETIME* out) override { m_inner.SystemTimeAsFileTime(out); }
  void LocalTime(SYSTEMTIME* out) override { m_inner.LocalTime(out); }

  int Spins() const { return m_spins.load(); }

 private:
  qvr::Clock& m_inner;
  InFlightCalls& m_calls;
  qvr::Clock* m_previous;
  std::atomic<int> m_spins{0};
};

// What the door saw before the call the closer waits for.
struct DrainCase {
  const char* name;
  int callsBefore;  // entered and left while the door was open
  bool reopened;    // the door was shut once and opened again
};

const DrainCase kDrainCases[] = {
    {"Fresh", 0, false},
    {"AfterCallsCameAndWent", 3, false},
    {"Reopened", 2, true},
};

TEST(InFlightCalls, ACloserParksUntilTheLastCallInsideLeaves) {
  for (const DrainCase& c : kDrainCases) {
    InFlightCalls calls;
    ParkWatchingClock clock(calls);
    if (c.reopened) {
      calls.CloseAndDrain();
      calls.Open();
    }
    for (int i = 0; i < c.callsBefore; ++i) EXPECT_TRUE(calls.Enter()) << c.name;
    std::atomic<bool> drained{false};
    std::thread closer;
    {
      InFlightCalls::Hold inside = calls.Enter();
      ASSERT_TRUE(inside) << c.name;
      closer = std::thread([&] {
        calls.CloseAndDrain();
        drained.store(true);
      });
      EXPECT_TRUE(Current().clock->WaitForSleepers(1)) << c.name;
      EXPECT_FALSE(drained.load()) << c.name;
      EXPECT_FALSE(calls.Enter()) << c.name << ": the shut door let a call in";
      EXPECT_EQ(1u, calls.InFlight()) << c.name;
    }
    EXPECT_TRUE(WaitFor([&] { return drained.load(); })) << c.name << ": the last call's leaving woke no closer";
    // A closer left waiting is let go, so a failure above ends here.
    Current().clock->ReleaseSleepers();
    closer.join();
    EXPECT_EQ(0, clock.Spins()) << c.name << ": the closer found its wake-up already given";
  }
}

}  // namespace
}  // namespace qvr::test
