// The project's test main: seams per test, left-over and leak checks.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <vector>

#include "common/clock.h"
#include "common/fixed_roots.h"
#include "tests/support/test_env.h"
#include "testbed/support/folder_tree.h"

namespace qvr::test {
namespace {

#ifdef QVR_TEST_REAL_TIME
constexpr bool kSeams = false;
#else
constexpr bool kSeams = true;
#endif

std::vector<SeamHook*>& Hooks() {
  static std::vector<SeamHook*> hooks;
  return hooks;
}

TestContext g_context;


bool FolderIsEmpty(const std::wstring& folder, std::wstring* firstEntry) {
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return true;
  bool empty = true;
  do {
    std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    empty = false;
    *firstEntry = name;
    break;
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return empty;
}

bool KeyIsEmpty(HKEY key) {
  DWORD subkeys = 0, values = 0;
  if (::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                         nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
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
      ::RegCreateKeyExW(HKEY_CURRENT_USER, g_context.scratchKeyPath.c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &g_context.machineRoot, nullptr);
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
    ::RegCloseKey(g_context.machineRoot);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, g_context.scratchKeyPath.c_str());
    ::RegDeleteKeyW(HKEY_CURRENT_USER, g_context.scratchKeyPath.c_str());
    RemoveFolderTree(g_context.folder);
    // A thread that still sleeps on the clock would use it after free: keep
    // the clock (a few bytes per test) rather than risk that.
    g_context.clock = nullptr;
  }
};

}  // namespace

void RemoveFolderTree(const std::wstring& folder) { qvr::testbed::RemoveFolderTree(folder); }

TestContext& Current() { return g_context; }

void RegisterSeamHook(SeamHook* hook) { Hooks().push_back(hook); }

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
  ::testing::InitGoogleMock(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new qvr::test::SeamListener);
  return RUN_ALL_TESTS();
}
