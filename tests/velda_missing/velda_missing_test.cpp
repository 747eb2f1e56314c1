// CVeldaLoader where vdremote.dll is missing or broken. Each test runs in a
// process of its own; no right vdremote.dll is anywhere this program looks.
#include <gtest/gtest.h>

#include <string>

#include "common/records/framework_binding.h"
#include "connector/framework/velda_loader.h"

namespace {

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring s = path;
  return s.substr(0, s.rfind(L'\\'));
}

std::wstring BrokenLibraryPath() { return ProgramFolder() + L"\\broken\\vdremote.dll"; }

HMODULE NoModule() { return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x10)); }

TEST(VeldaMissing, AMissingLibraryGivesModuleNotLoaded) {
  ASSERT_EQ(nullptr, ::GetModuleHandleW(L"vdremote.dll"));
  CVeldaLoader loader(nullptr);
  EXPECT_EQ(velda::Code(0x800001C1u), loader.Load(::GetModuleHandleW(nullptr), 0x110001, 0));
  EXPECT_EQ(nullptr, loader.m_hModule);
  EXPECT_EQ(nullptr, g_root);
}

TEST(VeldaMissing, ALibraryPlantedInTheCurrentFolderIsNotLoadedByName) {
  wchar_t saved[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, saved);
  std::wstring planted = ProgramFolder() + L"\\broken";
  ASSERT_TRUE(::SetCurrentDirectoryW(planted.c_str()));

  CVeldaLoader loader(nullptr);
  // An empty module path makes the loader ask for the library by name.
  velda::result_t result = loader.Load(NoModule(), 0x110001, 0);
  HMODULE classic = ::LoadLibraryW(L"vdremote.dll");  // the current folder's copy, for comparison
  ::SetCurrentDirectoryW(saved);

  EXPECT_EQ(velda::Code(0x800001C1u), result);
  EXPECT_EQ(nullptr, loader.m_hModule);
  if (!classic) GTEST_SKIP() << "this system's default search order does not reach the current folder";
  ::FreeLibrary(classic);
}

void UntouchedDeinit() { ADD_FAILURE() << "entry 1 of a library without VDGetAPI was called"; }

TEST(VeldaMissing, ALibraryWithoutVDGetAPIClearsEntry1AndKeepsTheResult) {
  HMODULE broken = ::LoadLibraryExW(BrokenLibraryPath().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(nullptr, broken);
  CVeldaLoader loader(nullptr);
  loader.m_api.Deinit = &UntouchedDeinit;
  // The broken library's own path is beside itself: the loader finds it there.
  EXPECT_EQ(velda::Code(0x8000006Bu), loader.Load(broken, 0x110001, 0));
  EXPECT_EQ(broken, loader.m_hModule);
  EXPECT_EQ(nullptr, loader.m_api.Deinit);
  EXPECT_EQ(nullptr, g_root);
  loader.Unload();
  EXPECT_EQ(nullptr, loader.m_hModule);
  ::FreeLibrary(broken);
}

}  // namespace
