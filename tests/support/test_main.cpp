// The project's test main: seams per test, left-over and leak checks, and an
// outcome that nothing after the tests can change.
//
// Under Wine a process whose exit crashes on another thread exits 0, and a
// crash after the last test would otherwise pass unseen. So a crash on any
// thread is reported in one line ("QVR-CRASH: ...") and ends the process with
// 3, and once the tests have run the main flushes and ends the process itself
// with GoogleTest's result: no static destructor, DLL detach or straggling
// thread runs after the verdict. A check that must run after the tests
// belongs in a listener (OnTestEnd, OnTestProgramEnd) or an after-run hook.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <vector>

#include "common/clock.h"
#include "common/fixed_roots.h"
#include "common/owner.h"
#include "testbed/support/folder_tree.h"
#include "tests/support/test_env.h"

namespace qvr::test {
namespace {

#ifdef QVR_TEST_REAL_TIME
constexpr bool kSeams = false;
#else
constexpr bool kSeams = true;
#endif

// Writes one whole line to stderr without the C runtime's buffers or locks: the
// crashing thread may hold them.
void WriteCrashLine(const char* line) {
  HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  if (error != nullptr && error != INVALID_HANDLE_VALUE)
    ::WriteFile(error, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
}

[[noreturn]] void EndAfterCrash(const char* line) {
  WriteCrashLine(line);
  ::TerminateProcess(::GetCurrentProcess(), 3);
  for (;;) ::Sleep(INFINITE);
}

LONG WINAPI ReportUnhandledException(EXCEPTION_POINTERS* pointers) {
  char line[128];
  const EXCEPTION_RECORD* record = pointers ? pointers->ExceptionRecord : nullptr;
  _snprintf(line, sizeof line, "QVR-CRASH: exception 0x%08X at %p, thread %u\n",
            record ? static_cast<unsigned>(record->ExceptionCode) : 0u, record ? record->ExceptionAddress : nullptr,
            static_cast<unsigned>(::GetCurrentThreadId()));
  line[sizeof line - 1] = 0;
  EndAfterCrash(line);
}

// An exception that escapes a thread, or an abort, ends the process as a
// crash would; msvcrt's own answer to both is an exit code CTest would not
// read once it looks at the output instead.
void ReportTerminate() {
  char line[96];
  _snprintf(line, sizeof line, "QVR-CRASH: terminate called, thread %u\n",
            static_cast<unsigned>(::GetCurrentThreadId()));
  line[sizeof line - 1] = 0;
  EndAfterCrash(line);
}

void ReportAbort(int) {
  char line[96];
  _snprintf(line, sizeof line, "QVR-CRASH: abort, thread %u\n", static_cast<unsigned>(::GetCurrentThreadId()));
  line[sizeof line - 1] = 0;
  EndAfterCrash(line);
}

std::vector<std::function<void()>>& AfterRunHooks() {
  static std::vector<std::function<void()>> hooks;
  return hooks;
}

std::vector<SeamHook*>& Hooks() {
  static std::vector<SeamHook*> hooks;
  return hooks;
}

TestContext g_context;

bool FolderIsEmpty(const std::wstring& folder, std::wstring* firstEntry) {
  WIN32_FIND_DATAW data;
  const qvr::UniqueFindHandle find(::FindFirstFileW((folder + L"\\*").c_str(), &data));
  if (!find) return true;
  bool empty = true;
  do {
    std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    empty = false;
    *firstEntry = name;
    break;
  } while (::FindNextFileW(find.get(), &data));
  return empty;
}

bool KeyIsEmpty(HKEY key) {
  DWORD subkeys = 0, values = 0;
  if (::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                         nullptr) != ERROR_SUCCESS)
    return true;
  return subkeys == 0 && values == 0;
}

class SeamListener : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& info) override {
    g_context = TestContext{};
    if (kSeams) {
      static int counter = 0;
      std::wstring tag = std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
      wchar_t temp[MAX_PATH];
      ::GetTempPathW(MAX_PATH, temp);
      g_context.folder = std::wstring(temp) + L"qvr-test-" + tag;
      g_context.scratchKeyPath = L"Software\\QvrTests\\" + tag;
      // Wine hands out process ids again soon; what a killed earlier process
      // of the same id left behind is not this test's.
      RemoveFolderTree(g_context.folder);
      ::RegDeleteTreeW(HKEY_CURRENT_USER, g_context.scratchKeyPath.c_str());
      ::CreateDirectoryW(g_context.folder.c_str(), nullptr);
      ::RegCreateKeyExW(HKEY_CURRENT_USER, g_context.scratchKeyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        m_machineRoot.addressof(), nullptr);
      g_context.machineRoot = m_machineRoot.get();
      g_context.clock = new qvr::testbed::SteppedClock();
      qvr::SetClock(g_context.clock);
      qvr::SetFixedRoots(g_context.machineRoot, g_context.folder.c_str());
    }
    for (SeamHook* hook : Hooks()) hook->SetUp(g_context);
    (void)info;
  }

  void OnTestEnd(const ::testing::TestInfo& info) override {
    for (auto it = Hooks().rbegin(); it != Hooks().rend(); ++it) (*it)->TearDown(g_context);
    if (!kSeams) return;
    std::wstring entry;
    bool passed = info.result() && !info.result()->Failed();
    if (passed && !FolderIsEmpty(g_context.folder, &entry)) {
      ADD_FAILURE() << "the test left a file or folder behind in its private folder";
    }
    if (passed && !KeyIsEmpty(g_context.machineRoot)) {
      ADD_FAILURE() << "the test left registry keys or values behind under its scratch key";
    }
    qvr::SetFixedRoots(nullptr, nullptr);
    qvr::SetClock(nullptr);
    // Closed here, between tests: the process ends with TerminateProcess, so
    // no destructor of the listener would ever close the last test's key.
    m_machineRoot.reset();
    ::RegDeleteTreeW(HKEY_CURRENT_USER, g_context.scratchKeyPath.c_str());
    ::RegDeleteKeyW(HKEY_CURRENT_USER, g_context.scratchKeyPath.c_str());
    RemoveFolderTree(g_context.folder);
    // A thread that still sleeps on the clock would use it after free: keep
    // the clock (a few bytes per test) rather than risk that.
    g_context.clock = nullptr;
  }

 private:
  qvr::UniqueKey m_machineRoot;  // the test's scratch key; g_context.machineRoot names it
};

}  // namespace

void RemoveFolderTree(const std::wstring& folder) { qvr::testbed::RemoveFolderTree(folder); }

TestContext& Current() { return g_context; }

void RegisterSeamHook(SeamHook* hook) { Hooks().push_back(hook); }

void RunAfterTests(std::function<void()> hook) { AfterRunHooks().push_back(std::move(hook)); }

bool WaitFor(const std::function<bool()>& condition, DWORD realTimeoutMs) {
  ULONGLONG end = ::GetTickCount64() + realTimeoutMs;
  for (;;) {
    if (condition()) return true;
    if (::GetTickCount64() >= end) return false;
    ::Sleep(1);
  }
}

}  // namespace qvr::test

int main(int argc, char** argv) {
  ::SetUnhandledExceptionFilter(qvr::test::ReportUnhandledException);
  std::set_terminate(qvr::test::ReportTerminate);
  std::signal(SIGABRT, qvr::test::ReportAbort);
  ::testing::InitGoogleMock(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new qvr::test::SeamListener);
  const int result = RUN_ALL_TESTS();
  for (const auto& hook : qvr::test::AfterRunHooks()) hook();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(result));
  return result;
}
