// The platform service locator over the testbed's "service" module: build and
// teardown order, the services it answers, failures at each step, and the
// pool threads' file-system redirection.
#include "platform/platform_service_locator.h"

#include <gtest/gtest.h>

#include "tests/support/bound_framework.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "ruk/exception.h"
#include "ruk/result.h"
#include "sdk/product/device_control.h"
#include "sdk/product/platform_services.h"
#include "tests/component_modules/component_module_guards.h"
#include "tests/platform/product_folders.h"
#include "tests/platform/scripted_system_calls.h"
#include "tests/ruk/ruk_fakes.h"
#include "tests/support/process_counts.h"
#include "tests/support/test_env.h"

namespace {

using qvrmain::PlatformServiceLocatorHost;
using Calls = std::vector<std::string>;

std::wstring Text(const ruk::string16_t& text) { return std::wstring(text.c_str(), text.size()); }
// The text goes over as a bare pointer, so an embedded null would end it early; Text, in the other
// direction, passes the size along.
ruk::string16_t Ruk(const std::wstring& text) { return ruk::string16_t(text.c_str()); }

// The calls into the module from `from` on.
Calls Since(const Calls& calls, size_t from) {
  // The start is clamped to the size: with 14 calls and a `from` of 20 the range is empty instead
  // of beginning past the end.
  return Calls(calls.begin() + std::min(from, calls.size()), calls.end());
}

// The whole log of a successful build, compared entry by entry, so an extra call fails as surely
// as a missing one. Each object takes a factory request and then a creation. Service A registers
// its environment within its own creation, before the next factory is asked for, and the pool's
// thread comes last because it starts only once Init has run.
const Calls kBuildCalls = {"rukGetObjectFactory 0xd7f83506",
                           "CreateInstance 0xd7f83506 0x9f0effd8",
                           "ServiceA::Register 0x5e000001",
                           "rukGetObjectFactory 0x59e90960",
                           "CreateInstance 0x59e90960 0x3e301f74",
                           "rukGetObjectFactory 0x7bbedf0d",
                           "CreateInstance 0x7bbedf0d 0x239fc1db",
                           "rukGetObjectFactory 0x79131e29",
                           "CreateInstance 0x79131e29 0x16fb48d6",
                           "rukGetObjectFactory 0x1b494082",
                           "CreateInstance 0x1b494082 0x0bad44eb",
                           "ThreadPool::GetDefaultParams",
                           "ThreadPool::Init",
                           "ThreadPool::ThreadStart"};

// The log of a teardown. The pool goes first, its thread ending before the pool itself is
// destroyed, while the services still exist. This is no mirror of the build: service A is created
// first, yet ServiceB is destroyed after it.
const Calls kTeardownCalls = {
    "ThreadPool::ThreadEnd",           "~ThreadPool", "~ServiceC", "~ServiceD",
    "ServiceA::Unregister 0x5e000001", "~ServiceA",   "~ServiceB"};

class PlatformServiceLocatorTest : public ruk::test::RukTest {
 protected:
  // Hands back an owning pointer so that a test decides when teardown happens, by resetting it.
  // The thread starts on its own time, so without the wait a test could read the log or the thread
  // records too early. The check is an EXPECT because an ASSERT cannot be used in a function that
  // returns a value.
  std::unique_ptr<PlatformServiceLocatorHost> Build() {
    auto host = std::make_unique<PlatformServiceLocatorHost>(Ruk(qvr::test::ProgramFolder()));
    // The pool's one thread has started before the host is used.
    EXPECT_TRUE(qvr::test::WaitFor([&] { return service_.control().RunningPoolThreads() == 1; }));
    return host;
  }
  // Asks for a service with 0 as the second argument and returns it with its reference held. A
  // failed lookup is recorded but does not stop the test, so the result can be null and a caller
  // that goes on to use it has to allow for that.
  template <class I>
  ruk::objptr_t<I> Get(ruk::IServiceLocator* locator, ruk::iid_t iid) {
    ruk::objptr_t<I> out;
    EXPECT_EQ(ruk::sOk, locator->GetService(iid, 0, out.VoidRef())) << std::hex << iid;
    EXPECT_TRUE(out) << std::hex << iid;
    return out;
  }
  // Two interface pointers of one object can differ in address, so objects are compared by what
  // they answer for id 0. The local reference ends on return: the result is for comparing only,
  // while the caller still holds the object.
  static ruk::IObject* Identity(ruk::IObject* object) {
    ruk::objptr_t<ruk::IObject> base;
    object->QueryInterface(0, base.VoidRef());
    return base.get();
  }

  // The order of these members matters. The table must exist before `scope_` installs its address,
  // and destruction runs backwards: the module guard goes first, then the previous table is put
  // back, and only then does this one disappear.
  qvr::test::ScriptedSystemCalls calls_;
  qvr::test::ScopedSystemCalls scope_{&calls_};
  qvr::test::ServiceModuleGuard service_;
};

TEST_F(PlatformServiceLocatorTest, BuildsAndTearsDownInOrder) {
  auto host = Build();
  ASSERT_NE(nullptr, host->GetLocator());
  EXPECT_EQ(kBuildCalls, service_.control().Calls());
  // The log keeps growing over the fixture's life, so the length here marks where the teardown
  // entries begin.
  size_t built = service_.control().Calls().size();
  host.reset();
  EXPECT_EQ(kTeardownCalls, Since(service_.control().Calls(), built));
}

TEST_F(PlatformServiceLocatorTest, InitialisesThePoolWithItsParameters) {
  // The values are all different, so a field copied into the wrong place shows up. The host
  // replaces three of them with its own 1, 16 and 60000, none of which occurs in this list; the
  // other five must reach Init unchanged.
  ruk::ThreadPoolParams defaults = {4, 8, 0x20000, 3, 500, 7, 9, 1000};
  // This has to come before Build, because the host asks the pool for its defaults while it is
  // being constructed.
  service_.control().SetPoolDefaults(defaults);
  auto host = Build();
  ruk::ThreadPoolParams params = service_.control().LastInitParams();
  EXPECT_EQ(1u, params.minThreads);
  EXPECT_EQ(16u, params.maxThreads);
  EXPECT_EQ(60000u, params.idleTimeoutMs);
  EXPECT_EQ(0x20000u, params.stackSize);
  EXPECT_EQ(3u, params.priority);
  EXPECT_EQ(500u, params.queueLimit);
  EXPECT_EQ(7u, params.flags);
  EXPECT_EQ(9u, params.reserved);
}

TEST_F(PlatformServiceLocatorTest, AnswersEachTableIdWithItsMember) {
  auto host = Build();
  ruk::IServiceLocator* locator = host->GetLocator();
  struct Member {
    std::vector<ruk::iid_t> ids;
  };
  // Each row lists the ids that must lead to one and the same object, and different rows must lead
  // to different objects.
  const Member members[] = {
      {{ruk::IAllocator::IID}},
      {{ruk::ITracer::IID}},
      {{ruk::IID_ServiceA, ruk::IID_ServiceA2, ruk::IID_ServiceA3}},
      {{ruk::IID_ServiceB2, ruk::IID_ServiceB3, ruk::IID_ServiceB}},
      {{ruk::IID_ServiceC}},
      {{ruk::IID_ServiceD}},
      {{ruk::IThreadPool::IID}},
      {{system_services::ISystemUptime::IID}},
  };
  std::vector<ruk::IObject*> seen;
  for (const Member& member : members) {
    ruk::IObject* identity = nullptr;
    for (ruk::iid_t id : member.ids) {
      auto object = Get<ruk::IObject>(locator, id);
      if (!object) continue;
      ruk::IObject* mine = Identity(object.get());
      // The first id that is answered sets the identity for its row, and the later ones are held
      // against it. An id without an answer has already been reported by Get and is skipped.
      if (!identity) identity = mine;
      EXPECT_EQ(identity, mine) << std::hex << id << " is answered by another object";
    }
    // A row that shares its object with an earlier row is caught here. `seen` holds no references,
    // so the comparison depends on the host keeping its members alive throughout the loop.
    EXPECT_EQ(seen.end(), std::find(seen.begin(), seen.end(), identity));
    seen.push_back(identity);
  }
  // The locator's tracer discards everything.
  auto tracer = Get<ruk::ITracer>(locator, ruk::ITracer::IID);
  char* buffer = nullptr;
  EXPECT_EQ(ruk::eNotImplemented, tracer->GetBuffer(300, &buffer, 512));
  EXPECT_EQ(ruk::eNotImplemented, tracer->Write(buffer, 0));
}

TEST_F(PlatformServiceLocatorTest, PassesOtherIdsToTheRegistriesTheModulesFill) {
  auto host = Build();
  ruk::IServiceLocator* locator = host->GetLocator();
  // The locator registry answers for itself, and the service registry behind it.
  auto locatorRegistry =
      Get<ruk::IServiceLocatorRegistry>(locator, ruk::IServiceLocatorRegistry::IID);
  auto chained = Get<ruk::IServiceLocator>(locator, ruk::IServiceLocator::IID);
  // Asking for the locator interface does not return the locator that was asked. The pointer
  // differs, and its identity is that of the registry, so one object behind the host's locator
  // serves both interfaces.
  EXPECT_NE(static_cast<void*>(locator), static_cast<void*>(chained.get()));
  EXPECT_EQ(Identity(locatorRegistry.get()), Identity(chained.get()));
  auto registry = Get<ruk::IServiceRegistry>(locator, ruk::IServiceRegistry::IID);

  // The environment that service A registered.
  auto env = Get<environment::IEnvironment>(locator, environment::IEnvironment::IID);
  ruk::string16_t bases;
  // Expanding a variable whose value the module's control publishes shows which environment
  // answered, not merely that one did.
  ASSERT_EQ(ruk::sOk, env->ExpandEnvironmentVars(L"%Bases%", bases));
  EXPECT_EQ(qvr::testbed::ServiceModuleControl::kDefaultBases, Text(bases));

  // Nothing answers an unknown id.
  void* out = &out;
  // `out` starts as a non-null pointer, so the null check afterwards proves that a failed lookup
  // clears it.
  EXPECT_EQ(ruk::eNoInterface, locator->GetService(0x12345678, 0, &out));
  EXPECT_EQ(nullptr, out);
  out = &out;
  // The environment was found above with 0 as the second argument. With 7 the same id finds
  // nothing, so both values take part in the lookup.
  EXPECT_EQ(ruk::eNoInterface, locator->GetService(environment::IEnvironment::IID, 7, &out));
  EXPECT_EQ(nullptr, out);
}

// A failure at one step of the build: its exception, and nothing left behind.
struct BuildFailure {
  const char* name;
  // A plain function pointer, so only lambdas without captures fit; all they need comes in through
  // the two parameters.
  void (*inject)(qvr::testbed::ServiceModuleControl&, qvr::test::ScriptedSystemCalls&);
  // Also selects the source file the exception is expected to name: 39 stands for the service
  // factory, any other value for the locator.
  int line;
  ruk::result_t code;
  const wchar_t* message;
};

// The same code must come back out of the exception, which shows that the host passes on the
// module's result instead of replacing it.
constexpr ruk::result_t kInjected = static_cast<ruk::result_t>(0x80000043u);
const wchar_t kCreateMessage[] =
    L"'ruk::CreateInstanceDirect(m_getObjectFactory, sl, clsid, service.Ref())' failed ";

// The class id is pasted into the lambda's body, not captured, so the result still converts to the
// function pointer in BuildFailure.
#define FAIL_FACTORY(clsid)                                                    \
  [](qvr::testbed::ServiceModuleControl& c, qvr::test::ScriptedSystemCalls&) { \
    c.FailGetObjectFactory(clsid, kInjected);                                  \
  }
#define FAIL_CREATE(clsid)                                                     \
  [](qvr::testbed::ServiceModuleControl& c, qvr::test::ScriptedSystemCalls&) { \
    c.FailCreateInstance(clsid, kInjected);                                    \
  }

const BuildFailure kBuildFailures[] = {
    {"factory of service A", FAIL_FACTORY(ruk::CLSID_ServiceA), 39, kInjected, kCreateMessage},
    {"creation of service A", FAIL_CREATE(ruk::CLSID_ServiceA), 39, kInjected, kCreateMessage},
    {"registration of the environment",
     [](qvr::testbed::ServiceModuleControl& c, qvr::test::ScriptedSystemCalls&) {
       // Registration happens inside service A's creation, so its failure surfaces as a failed
       // creation, with the same line and message.
       c.FailRegisterEnvironment(kInjected);
     },
     39, kInjected, kCreateMessage},
    {"factory of service B", FAIL_FACTORY(ruk::CLSID_ServiceB), 39, kInjected, kCreateMessage},
    {"creation of service B", FAIL_CREATE(ruk::CLSID_ServiceB), 39, kInjected, kCreateMessage},
    {"factory of service C", FAIL_FACTORY(ruk::CLSID_ServiceC), 39, kInjected, kCreateMessage},
    {"creation of service C", FAIL_CREATE(ruk::CLSID_ServiceC), 39, kInjected, kCreateMessage},
    {"factory of service D", FAIL_FACTORY(ruk::CLSID_ServiceD), 39, kInjected, kCreateMessage},
    {"creation of service D", FAIL_CREATE(ruk::CLSID_ServiceD), 39, kInjected, kCreateMessage},
    {"factory of the pool", FAIL_FACTORY(ruk::CLSID_ThreadPool), 39, kInjected, kCreateMessage},
    {"creation of the pool", FAIL_CREATE(ruk::CLSID_ThreadPool), 39, kInjected, kCreateMessage},
    {"initialisation of the pool",
     [](qvr::testbed::ServiceModuleControl& c, qvr::test::ScriptedSystemCalls&) {
       c.FailPoolInit(kInjected);
     },
     47, kInjected, L"'pool->Init(&params, &g_threadPoolContext)' failed "},
    {"creation of the uptime service",
     [](qvr::testbed::ServiceModuleControl&, qvr::test::ScriptedSystemCalls& s) {
       s.throwOnLookup = true;
     },
     84, static_cast<ruk::result_t>(0x80000041u),
     L"'qvrmain::CreateSystemUptime(m_locator, systemUptime)' failed "},
};

TEST_F(PlatformServiceLocatorTest, AFailureAtAnyStepLeavesNothingBehind) {
  for (const BuildFailure& c : kBuildFailures) {
    SCOPED_TRACE(c.name);
    service_.control().Reset();
    // This flag belongs to the scripted table, which the module's Reset is not given, so it is
    // cleared by hand; otherwise it would carry over into any case placed after the uptime one.
    calls_.throwOnLookup = false;
    c.inject(service_.control(), calls_);
    try {
      // When a constructor throws, the object's own destructor does not run. What was built up to
      // that point has to be released by the members that hold it, and the counts below check
      // this.
      PlatformServiceLocatorHost host(Ruk(qvr::test::ProgramFolder()));
      ADD_FAILURE() << "the host was built";
    } catch (const ruk::InvalidResultException& e) {
      EXPECT_STREQ(
          c.line == 39 ? "infrastructure\\direct_service_factory" : "platform_service_locator",
          e.file());
      EXPECT_EQ(c.line, e.line());
      EXPECT_EQ(c.code, e.code());
      EXPECT_EQ(c.message, Text(e.message()));
    }
    EXPECT_EQ(0, service_.control().LiveObjects());
    // No object of the module survives, so the environment it registered is gone too.
    EXPECT_EQ(0, service_.control().RunningPoolThreads());
  }
}

TEST_F(PlatformServiceLocatorTest, AnEmptyOrWrongFolderFailsBeforeAnythingIsCreated) {
  struct Case {
    const char* name;
    std::wstring folder;
    int line;
    ruk::result_t code;
  };
  const Case cases[] = {
      {"empty product folder", L"", 30, ruk::eInvalidArgument},
      {"folder without the module", qvr::test::Current().folder, 18,
       static_cast<ruk::result_t>(0x80010100u)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      PlatformServiceLocatorHost host(Ruk(c.folder));
      ADD_FAILURE() << "the host was built";
    } catch (const ruk::InvalidResultException& e) {
      EXPECT_EQ(c.line, e.line());
      EXPECT_EQ(c.code, e.code());
    }
    // An empty log means the module was not even asked for a factory.
    EXPECT_TRUE(service_.control().Calls().empty());
  }
}

// A folder that is not absolute names whatever the current drive and folder
// point at; it is refused with the empty one, before anything is loaded.
TEST_F(PlatformServiceLocatorTest, AFolderThatIsNotAbsoluteIsRefusedBeforeAnythingIsLoaded) {
  // From a program folder such as C:\a\bin the cases include "..\bin", "C:" and "C:.", which all
  // lead back to it. Were they not refused, the load would succeed and the test would reach
  // ADD_FAILURE.
  qvr::test::CurrentFolderGuard here(qvr::test::ProgramFolder());
  for (const qvr::test::ProductFolderCase& c : qvr::test::ProductFolderCases()) {
    SCOPED_TRACE(c.name);
    try {
      PlatformServiceLocatorHost host(Ruk(c.folder));
      ADD_FAILURE() << "the host was built";
    } catch (const ruk::InvalidResultException& e) {
      if (c.absolute) {
        EXPECT_EQ(18, e.line()) << "an absolute folder goes on to the load, which finds no module";
        // The exact code is left open, since a missing server and a missing file need not fail
        // alike; it only must not be the code of the path check.
        EXPECT_NE(ruk::eInvalidArgument, e.code());
      } else {
        EXPECT_EQ(30, e.line());
        EXPECT_EQ(ruk::eInvalidArgument, e.code());
        EXPECT_EQ(L"'ruk::filesystem::IsAbsolutePath(folder)' failed ", Text(e.message()));
      }
    }
    EXPECT_TRUE(service_.control().Calls().empty());
  }
}

TEST_F(PlatformServiceLocatorTest, PoolThreadsRunWithRedirectionOffUnderWow64) {
  // Set before Build, since the pool's thread asks about WOW64 as soon as it starts.
  calls_.wow64 = true;
  auto host = Build();
  ASSERT_EQ(1u, calls_.disabledOnThreads.size());
  DWORD poolThread = calls_.disabledOnThreads[0];
  EXPECT_NE(::GetCurrentThreadId(), poolThread);
  ASSERT_EQ(1u, service_.control().ThreadContexts().size());
  EXPECT_NE(nullptr, service_.control().ThreadContexts()[0]);
  // Redirection stays off for as long as the thread lives; only the teardown below ends the thread
  // and brings the revert.
  EXPECT_TRUE(calls_.revertedOnThreads.empty());
  host.reset();
  ASSERT_EQ(1u, calls_.revertedOnThreads.size());
  EXPECT_EQ(poolThread, calls_.revertedOnThreads[0]);
  // The scripted disable hands out 0x1000 plus the calling thread's id, so thread 0x20 gets
  // 0x1020. Seeing that value again, on the same thread, proves that the context carried it from
  // start to end; redirection is a per-thread setting.
  EXPECT_EQ(reinterpret_cast<PVOID>(static_cast<uintptr_t>(0x1000 + poolThread)),
            calls_.revertedValues[0]);
}

TEST_F(PlatformServiceLocatorTest, PoolThreadsSwitchNothingWithoutWow64) {
  auto host = Build();
  host.reset();
  EXPECT_TRUE(calls_.disabledOnThreads.empty());
  EXPECT_TRUE(calls_.revertedOnThreads.empty());
}

// A timer's runnable that can be held inside its call, and that cancels its
// own timer from there when asked.
class HeldRunnableImpl : public ruk::IRunnable {
 public:
  using Interfaces = ruk::InterfaceList<ruk::IRunnable>;
  // A manual-reset event, initially unset: once LetGo has signalled it, it stays open, so a second
  // LetGo changes nothing and no later call is held.
  HeldRunnableImpl() : release_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ruk::result_t Run() override {
    inside = true;
    ++calls;
    // The cancel comes before the wait, so the test can read its result while the callback is
    // still held.
    if (cancelFromInside) cancelResult = timers->Cancel(this);
    qvr::test::Current().clock->WaitForObject(release_.get(), INFINITE);
    inside = false;
    return ruk::sOk;
  }
  void LetGo() { ::SetEvent(release_.get()); }

  ruk::ITimerService* timers = nullptr;
  bool cancelFromInside = false;
  // These are written on the timer's thread and polled from the test's, hence atomic.
  // `cancelResult` starts as eUnexpected, so sOk can only have come from the cancel.
  std::atomic<bool> inside{false};
  std::atomic<int> calls{0};
  std::atomic<ruk::result_t> cancelResult{ruk::eUnexpected};

 private:
  qvr::UniqueHandle release_;
};
using HeldRunnable = ruk::Object<HeldRunnableImpl, ruk::SimpleObjectFactory>;

struct TimerEnd {
  const char* name;
  bool cancelWaits;
  bool fromInside;  // the callback cancels its own timer
};
// In the last case waiting is switched on, but the callback would be waiting for itself; the
// cancel must still return sOk while the callback runs.
const TimerEnd kTimerEnds[] = {
    {"cancelled from outside, waiting", true, false},
    {"cancelled from outside, not waiting", false, false},
    {"cancelled from its own callback", true, true},
};

// However its timer was cancelled, a timer's thread has ended when the
// module's reset returns; a cancel that does not wait returns while the
// callback still runs. A thread left to end on its own is usually, not
// always, still there when the reset returns: hence the rounds.
TEST_F(PlatformServiceLocatorTest, EveryTimerThreadIsJoinedByTheResetAtTheLatest) {
  constexpr size_t kRounds = 5;
  for (size_t run = 0; run < kRounds * std::size(kTimerEnds); ++run) {
    // The cases alternate inside each round: with three of them, run 7 is case 1 of round 2.
    const TimerEnd& c = kTimerEnds[run % std::size(kTimerEnds)];
    SCOPED_TRACE("round " + std::to_string(run / std::size(kTimerEnds)));
    auto host = Build();
    auto timers = Get<ruk::ITimerService>(host->GetLocator(), ruk::ITimerService::IID);
    ASSERT_TRUE(timers) << c.name;
    ruk::objptr_t<HeldRunnable> runnable;
    ASSERT_EQ(ruk::sOk, HeldRunnable::CreateInstance(runnable.Ref()));
    runnable->timers = timers.get();
    runnable->cancelFromInside = c.fromInside;
    service_.control().SetTimerCancelWaits(c.cancelWaits);
    // Counted with the host built and its pool thread running, but before the timer starts, so the
    // timer's thread is the only difference looked for after the reset.
    const long threads = qvr::test::ProcessThreadCount();

    ASSERT_EQ(ruk::sOk, timers->Start(runnable.get(), 1000)) << c.name;
    ASSERT_TRUE(qvr::test::WaitFor([&] {
      // Time moves only when the test moves it. The timer's thread may not be waiting yet at the
      // first step, so each poll advances another period until the callback is entered.
      qvr::test::Current().clock->Advance(1000);
      return runnable->inside.load();
    })) << c.name;
    if (c.fromInside) {
      ASSERT_TRUE(qvr::test::WaitFor([&] { return runnable->cancelResult.load() == ruk::sOk; })) << c.name;
    } else if (c.cancelWaits) {
      // Has to precede the cancel: a waiting cancel returns only after the callback has, and the
      // callback is held by this event.
      runnable->LetGo();
      EXPECT_EQ(ruk::sOk, timers->Cancel(runnable.get())) << c.name;
      EXPECT_EQ(0, service_.control().RunningCancelledTimers()) << c.name;
    } else {
      EXPECT_EQ(ruk::sOk, timers->Cancel(runnable.get())) << c.name;
      EXPECT_TRUE(runnable->inside) << c.name << ": the cancel did not wait";
    }
    EXPECT_EQ(0, service_.control().ActiveTimers()) << c.name;
    // Only the waiting cancel from outside has seen its callback finish. In the other two cases
    // the callback is still held, so one cancelled timer is running.
    EXPECT_EQ(c.cancelWaits && !c.fromInside ? 0 : 1, service_.control().RunningCancelledTimers()) << c.name;
    // The held callback must be freed before the reset, which joins its thread.
    runnable->LetGo();
    service_.control().Reset();
    EXPECT_EQ(threads, qvr::test::ProcessThreadCount()) << c.name << ": a timer thread outlived the reset";
    EXPECT_EQ(0, service_.control().RunningCancelledTimers()) << c.name;
    // One call despite the repeated advances: the first is held until the clock no longer moves.
    EXPECT_EQ(1, runnable->calls.load()) << c.name;
    timers.reset();
    host.reset();
  }
}

TEST(ThreadpoolContext, AFailureToSwitchRedirectionOffThrowsAndGivesNoContext) {
  qvr::test::ScriptedSystemCalls calls;
  qvr::test::ScopedSystemCalls scope(&calls);
  calls.wow64 = true;
  calls.disableFails = true;
  calls.disableError = ERROR_ACCESS_DENIED;
  try {
    // Called directly on the test's thread, with no pool, so that the exception can be caught
    // here.
    qvrmain::detail::ThreadpoolContext::StartThreadOrThrow();
    ADD_FAILURE() << "no exception";
  } catch (const ruk::InvalidResultException& e) {
    EXPECT_STREQ("system/detail/windows/wow64_tools", e.file());
    EXPECT_EQ(110, e.line());
    EXPECT_EQ(ruk::eAccessDenied, e.code());
    EXPECT_EQ(L"'m_controller.Disable()' is not equal to 'ruk::sOk' ", Text(e.message()));
  }
  // On the pool's thread nothing unwinds: the thread gets no context, and
  // the failure is traced.
  std::vector<velda::testbed::TraceLine> lines;
  {
    // The scripted failure is still in force. The framework is bound only for this block to
    // collect the trace, and the lines are copied out before it goes.
    qvr::test::BoundFramework framework;
    framework.control().ClearTraceLines();
    EXPECT_EQ(nullptr, qvrmain::detail::GetThreadPoolContext().ThreadStart());
    lines = framework.control().TraceLines();
  }
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(300u, lines[0].level);
  char code[16];
  _snprintf(code, sizeof(code), "0x%08x", static_cast<unsigned>(ruk::eAccessDenied));
  EXPECT_EQ(std::string("qvr\tThreadpoolContext::ThreadStart. File-system redirection stays on for this pool thread (") +
                code + ")",
            lines[0].text);
  // A null context is what a failed start leaves behind, so ending such a thread must not revert
  // anything.
  qvrmain::detail::GetThreadPoolContext().ThreadEnd(nullptr);
  EXPECT_TRUE(calls.revertedOnThreads.empty());
}

// The real WOW64 calls, on this thread.
TEST(ThreadpoolContextRealCalls, StartAndEndOnThisThread) {
  // No scripted table is installed here. The context must be non-null in a process without WOW64
  // too, so the skip comes only after both calls have been made.
  void* context = qvrmain::detail::GetThreadPoolContext().ThreadStart();
  ASSERT_NE(nullptr, context);
  qvrmain::detail::GetThreadPoolContext().ThreadEnd(context);
  if (!qvrmain::RealSystemCalls().IsWow64Process())
    GTEST_SKIP() << "not a WOW64 process (a 32-bit Wine prefix never is): nothing is switched";
}

}  // namespace
