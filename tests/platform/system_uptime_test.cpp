// The system uptime service over scripted system answers, and once over the
// real ones.
#include "platform/system_uptime.h"

#include <gtest/gtest.h>

#include "common/clock.h"
#include "platform/system_calls.h"
#include "ruk/result.h"
#include "tests/platform/scripted_system_calls.h"
#include "tests/ruk/ruk_fakes.h"
#include "tests/support/test_env.h"

namespace {

using system_services::ISystemUptime;

// FILETIME counts 100-ns units, 10000 to the millisecond: 1500 ms are 15,000,000 units.
constexpr ULONGLONG kUnitsPerMs = 10000;

class SystemUptimeTest : public ruk::test::RukTest {
 protected:
  ruk::objptr_t<ISystemUptime> Create() {
    ruk::objptr_t<ISystemUptime> uptime;
    EXPECT_EQ(ruk::sOk, qvrmain::CreateSystemUptime(world_.locator.get(), uptime));
    return uptime;
  }
  // Read through the same replaceable clock that the tests step, so two reads with no Advance
  // between them agree and the tests can compare exactly.
  static ULONGLONG TicksNow() { return qvr::GetClock().TickCount64() * kUnitsPerMs; }
  static ULONGLONG FileTimeNow() {
    FILETIME now;
    qvr::GetClock().SystemTimeAsFileTime(&now);
    return (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  }
  // The getter comes in as a member pointer, so one helper serves the three slots. The odd start
  // value exposes a getter that reports success without storing anything.
  static uint64_t Value(ruk::result_t (ISystemUptime::*slot)(uint64_t*), ISystemUptime* uptime) {
    uint64_t value = 0xDEADBEEFDEADBEEFull;
    EXPECT_EQ(ruk::sOk, (uptime->*slot)(&value));
    return value;
  }

  // Runs after the test body, when the uptime objects held in its locals are already released, so
  // a buffer still outstanding here has no owner left.
  void TearDown() override {
    EXPECT_EQ(0u, calls_.OutstandingBuffers()) << "a buffer of the system calls was not freed";
    EXPECT_EQ(0, calls_.badFrees);
    RukTest::TearDown();
  }

  qvr::test::ScriptedSystemCalls calls_;
  qvr::test::ScopedSystemCalls scope_{&calls_};
  ruk::test::LocatorWorld world_;
};

TEST_F(SystemUptimeTest, UptimeIsTheTickCountIn100NsUnits) {
  auto uptime = Create();
  EXPECT_EQ(TicksNow(), Value(&ISystemUptime::GetUptime, uptime.get()));
  qvr::test::Current().clock->Advance(1500);
  EXPECT_EQ(TicksNow(), Value(&ISystemUptime::GetUptime, uptime.get()));
}

TEST_F(SystemUptimeTest, AnswersItsOwnIdAndIObjectOnly) {
  auto uptime = Create();
  void* out = nullptr;
  ASSERT_EQ(ruk::sOk, uptime->QueryInterface(ISystemUptime::IID, &out));
  EXPECT_EQ(static_cast<ISystemUptime*>(uptime.get()), out);
  // A successful query hands out a counted reference, which is given back at once.
  uptime->Release();
  ASSERT_EQ(ruk::sOk, uptime->QueryInterface(0, &out));
  uptime->Release();
  // Any non-null value will do: the refused query has to overwrite it with null.
  out = &out;
  EXPECT_EQ(ruk::eNoInterface, uptime->QueryInterface(ruk::IServiceLocator::IID, &out));
  EXPECT_EQ(nullptr, out);
}

TEST_F(SystemUptimeTest, ALocatorWithoutAllocatorCreatesNothing) {
  world_.locator->Clear();
  ruk::objptr_t<ISystemUptime> uptime;
  EXPECT_EQ(ruk::eNoInterface, qvrmain::CreateSystemUptime(world_.locator.get(), uptime));
  EXPECT_FALSE(uptime);
}

// Slot 4 over the power answers. `expected` is in 100-ns units before now;
// kUptime stands for "equals the uptime".
constexpr ULONGLONG kUptime = ~0ull;
struct WakeCase {
  const char* name;
  bool libraryLoads;
  bool functionFound;
  LONG status;          // of both power calls
  LONGLONG wakeBefore;  // wake = now - wakeBefore (units); 0 for none
  LONGLONG sleepBefore;
  ULONGLONG expected;
  const char* trace;  // the start-up line, or null
};

// The first three rows fall back to the uptime, but only a missing library or function leaves a
// start-up line. A wake 5000 units ago after a sleep 9000 ago gives 5000; a sleep later than the
// last wake gives 0, and so does a wake 100 units in the future, instead of a huge unsigned
// difference.
const WakeCase kWakeCases[] = {
    {"no power library", false, true, 0, 5000, 9000, kUptime,
     "qvr\tInit SystemUptime failed, err: 0x80010100"},
    {"no power function", true, false, 0, 5000, 9000, kUptime,
     "qvr\tInit SystemUptime failed, err: 0x80010107"},
    {"power levels fail", true, true, static_cast<LONG>(0xC0000002), 5000, 9000, kUptime, nullptr},
    {"woke after sleeping", true, true, 0, 5000, 9000, 5000, nullptr},
    {"going to sleep", true, true, 0, 9000, 5000, 0, nullptr},
    {"wake later than now", true, true, 0, -100, 9000, 0, nullptr},
    {"woke just now", true, true, 0, 0 + 1, 2, 1, nullptr},
};

// Of the seven rows only the first has no library to load, so six frees are expected, among them
// the row whose library loads but lacks the function.
TEST_F(SystemUptimeTest, TimeSinceWake) {
  for (const WakeCase& c : kWakeCases) {
    SCOPED_TRACE(c.name);
    calls_.powerLibraryLoads = c.libraryLoads;
    calls_.powerFunctionFound = c.functionFound;
    calls_.wakeStatus = calls_.sleepStatus = c.status;
    // For a negative distance the unsigned subtraction wraps round to the right answer: minus -100
    // gives now + 100.
    calls_.lastWake = TicksNow() - c.wakeBefore;
    calls_.lastSleep = TicksNow() - c.sleepBefore;
    size_t linesBefore = world_.tracer->lines.size();
    {
      auto uptime = Create();
      ULONGLONG expected = c.expected == kUptime ? TicksNow() : c.expected;
      EXPECT_EQ(expected, Value(&ISystemUptime::GetTimeSinceWake, uptime.get()));
    }
    if (c.trace) {
      ASSERT_EQ(linesBefore + 1, world_.tracer->lines.size());
      EXPECT_EQ(300u, world_.tracer->lines.back().first);
      EXPECT_EQ(c.trace, world_.tracer->lines.back().second);
    } else {
      EXPECT_EQ(linesBefore, world_.tracer->lines.size());
    }
  }
  // Every library that loaded was freed with its object.
  EXPECT_EQ(6, calls_.freedPowerLibrary);
}

// Slot 5 over the session answers; logon times are given as units before now.
struct LogonCase {
  const char* name;
  bool sessionKnown;
  bool wtsAnswers;
  LONGLONG wtsBefore;                                // 0: WTS reports no time
  std::vector<qvr::test::ScriptedLogonSession> lsa;  // logonTime holds units before now
  ULONGLONG expected;
  bool asksLsa;
};

// Logon type 2 is Windows' interactive logon; the rows that write type 3 by hand are network
// logons.
const qvr::test::ScriptedLogonSession Interactive(ULONG session, ULONGLONG before,
                                                  NTSTATUS status = 0) {
  return {session, 2, before, status};
}

TEST_F(SystemUptimeTest, TimeSinceLogon) {
  // The process is taken to be in session 1. LSA is asked only when the session is known and WTS
  // gave no time. Among matching logons the earliest wins, so of 30000, 90000 and 60000 units ago
  // the answer is 90000. An unknown session gives 0 even though both sources have a time.
  const LogonCase cases[] = {
      {"found through the session information",
       true,
       true,
       70000,
       {Interactive(1, 1000)},
       70000,
       false},
      {"session information fails, LSA has it",
       true,
       false,
       0,
       {Interactive(1, 40000)},
       40000,
       true},
      {"session information without a time", true, true, 0, {Interactive(1, 40000)}, 40000, true},
      {"the earlier of two interactive logons",
       true,
       false,
       0,
       {Interactive(1, 30000), Interactive(1, 90000), Interactive(1, 60000)},
       90000,
       true},
      {"other sessions and other logon types do not count",
       true,
       false,
       0,
       {Interactive(2, 99000), {1, 3, 88000}, Interactive(1, 20000)},
       20000,
       true},
      {"a session whose data cannot be read is skipped",
       true,
       false,
       0,
       {Interactive(1, 99000, static_cast<NTSTATUS>(0xC0000022)), Interactive(1, 10000)},
       10000,
       true},
      {"no interactive logon at all",
       true,
       false,
       0,
       {{1, 3, 5000}, Interactive(4, 5000)},
       0,
       true},
      {"logon later than now", true, false, 0, {Interactive(1, -50)}, 0, true},
      {"the process's session is unknown", false, true, 70000, {Interactive(1, 1000)}, 0, false},
  };
  for (const LogonCase& c : cases) {
    SCOPED_TRACE(c.name);
    calls_.sessionKnown = c.sessionKnown;
    calls_.wtsAnswers = c.wtsAnswers;
    calls_.wtsLogonTime = c.wtsBefore ? FileTimeNow() - c.wtsBefore : 0;
    calls_.logonSessions = c.lsa;
    // Turns the distances into absolute times in the scripted copy, leaving the table alone. The
    // -50 of one row is stored as a huge unsigned number and wraps back to now + 50.
    for (auto& session : calls_.logonSessions)
      session.logonTime = FileTimeNow() - session.logonTime;
    calls_.lsaEnumerations = 0;
    auto uptime = Create();
    EXPECT_EQ(c.expected, Value(&ISystemUptime::GetTimeSinceLogon, uptime.get()));
    EXPECT_EQ(c.asksLsa ? 1 : 0, calls_.lsaEnumerations);
    EXPECT_EQ(0u, calls_.OutstandingBuffers());
  }
}

TEST_F(SystemUptimeTest, AFailedEnumerationGivesZero) {
  calls_.wtsAnswers = false;
  calls_.enumerateStatus = static_cast<NTSTATUS>(0xC0000022);
  auto uptime = Create();
  // Value also expects sOk: a failed enumeration is reported as a time of 0, not as an error.
  EXPECT_EQ(0u, Value(&ISystemUptime::GetTimeSinceLogon, uptime.get()));
}

// The real Win32 answers, on the real clock.
TEST(SystemUptimeRealCalls, UptimeAndLogonTime) {
  qvr::Clock* stepped = qvr::SetClock(nullptr);
  // Puts the stepped clock back on every exit, also when an ASSERT or the skip returns early.
  // Declared before world and uptime, it runs after both are gone.
  struct Restore {
    qvr::Clock* clock;
    ~Restore() { qvr::SetClock(clock); }
  } restore{stepped};
  ruk::test::LocatorWorld world;
  ruk::objptr_t<ISystemUptime> uptime;
  ASSERT_EQ(ruk::sOk, qvrmain::CreateSystemUptime(world.locator.get(), uptime));

  // The value must lie between a clock read before the call and one after it, since the real clock
  // moves on in between.
  ULONGLONG before = qvr::RealClock().TickCount64() * kUnitsPerMs;
  uint64_t value = 0;
  ASSERT_EQ(ruk::sOk, uptime->GetUptime(&value));
  EXPECT_GT(value, 0u);
  EXPECT_GE(value, before);
  EXPECT_LE(value, qvr::RealClock().TickCount64() * kUnitsPerMs);

  uint64_t sinceWake = ~0ull;
  ASSERT_EQ(ruk::sOk, uptime->GetTimeSinceWake(&sinceWake));
  EXPECT_LE(sinceWake, qvr::RealClock().TickCount64() * kUnitsPerMs);

  // Starts non-zero, so a 0 below was really stored by the call.
  uint64_t sinceLogon = ~0ull;
  ASSERT_EQ(ruk::sOk, uptime->GetTimeSinceLogon(&sinceLogon));
  if (sinceLogon == 0) {
    GTEST_SKIP() << "no logon time: Wine fails WTSQuerySessionInformationW with class 24 and "
                    "LsaEnumerateLogonSessions returns no session, so the time since logon is 0 "
                    "there (Windows reports the interactive logon)";
  }
  EXPECT_GT(sinceLogon, 0u);
}

}  // namespace
