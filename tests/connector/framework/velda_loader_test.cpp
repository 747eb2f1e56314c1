// CVeldaLoader against the simulated framework loaded beside the test program.
#include "connector/framework/velda_loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/records/framework_binding.h"
#include "sdk/velda/ids.h"
#include "testbed/velda/control.h"

namespace {

using velda::testbed::CallRecord;

class VeldaLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    control_ = VdTestControl();
    savedRoot_ = g_root;
  }
  void TearDown() override { g_root = savedRoot_; }

  std::vector<CallRecord> CallsOf(const std::string& op) {
    std::vector<CallRecord> calls;
    for (const CallRecord& call : control_->Calls())
      if (call.op == op) calls.push_back(call);
    return calls;
  }

  static HMODULE OwnModule() { return ::GetModuleHandleW(nullptr); }

  velda::testbed::Control* control_ = nullptr;
  velda::IRoot* savedRoot_ = nullptr;
};

std::wstring ModulePath(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(module, path, MAX_PATH);
  return path;
}

std::wstring Folder(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }

TEST_F(VeldaLoaderTest, LoadFindsTheLibraryBesideTheModuleAndSetsTheRoot) {
  g_root = nullptr;
  CVeldaLoader loader(nullptr);
  EXPECT_EQ(velda::kErrNotInitialized, loader.m_result);

  EXPECT_EQ(velda::kOk, loader.Load(OwnModule(), 0x110001, 0));

  ASSERT_NE(nullptr, loader.m_hModule);
  EXPECT_EQ(Folder(ModulePath(OwnModule())) + L"\\vdremote.dll", ModulePath(loader.m_hModule));
  EXPECT_EQ(control_->Root(), loader.m_pRoot);
  EXPECT_EQ(control_->Root(), g_root);
  auto init = CallsOf("api.0");
  ASSERT_EQ(1u, init.size());
  EXPECT_EQ((std::vector<uint32_t>{0x110001, 0}), init[0].args);
  EXPECT_EQ(1u, control_->CallCount("api.2"));
}

TEST_F(VeldaLoaderTest, ModulePathWithoutBackslashLoadsTheLibraryByName) {
  CVeldaLoader loader(nullptr);
  // No module answers to this handle, so the module path is empty.
  HMODULE noModule = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x10));
  EXPECT_EQ(velda::kOk, loader.Load(noModule, 0x110001, 0));
  EXPECT_EQ(::GetModuleHandleW(L"vdremote.dll"), loader.m_hModule);
  EXPECT_EQ(1u, control_->CallCount("VDGetAPI"));
}

TEST_F(VeldaLoaderTest, InitApiWithoutModuleGivesModuleNotLoaded) {
  CVeldaLoader loader(nullptr);
  EXPECT_EQ(velda::Code(0x800001C1u), loader.InitApi(1, 0));
  EXPECT_EQ(velda::Code(0x800001C1u), loader.m_result);
  EXPECT_EQ(0u, control_->CallCount("VDGetAPI"));
}

struct FlagsCase {
  uint32_t flags;
  uint32_t parameter;
  uint32_t passed;
};
const FlagsCase kFlagsCases[] = {{0, 0, 1}, {0, 7, 1}, {1, 0, 1}, {0x110001, 0, 0x110001}, {4, 9, 4}};

TEST_F(VeldaLoaderTest, InitApiPassesFlagsToEntry0WithZeroAsOne) {
  for (const FlagsCase& c : kFlagsCases) {
    control_->ClearCalls();
    CVeldaLoader loader(nullptr);
    loader.m_hModule = ::GetModuleHandleW(L"vdremote.dll");
    EXPECT_EQ(velda::kOk, loader.InitApi(c.flags, c.parameter)) << c.flags;
    auto init = CallsOf("api.0");
    ASSERT_EQ(1u, init.size()) << c.flags;
    EXPECT_EQ((std::vector<uint32_t>{c.passed, c.parameter}), init[0].args) << c.flags;
  }
}

struct FailureCase {
  const char* op;
  bool entry0Called;
  bool entry2Called;
};
const FailureCase kFailureCases[] = {
    {"VDGetAPI", false, false},
    {"api.0", true, false},
    {"api.2", true, true},
};

TEST_F(VeldaLoaderTest, AFailedStepEndsInitApiWithItsResultAndLeavesTheRootAlone) {
  for (const FailureCase& c : kFailureCases) {
    control_->ClearCalls();
    control_->Fail(c.op, velda::Code(0x80000045u));
    velda::IRoot* before = reinterpret_cast<velda::IRoot*>(static_cast<uintptr_t>(0x1234));
    g_root = before;
    CVeldaLoader loader(nullptr);
    EXPECT_EQ(velda::Code(0x80000045u), loader.Load(OwnModule(), 0x110001, 0)) << c.op;
    EXPECT_EQ(velda::Code(0x80000045u), loader.m_result) << c.op;
    EXPECT_EQ(before, g_root) << c.op;
    EXPECT_EQ(c.entry0Called ? 1u : 0u, control_->CallCount("api.0")) << c.op;
    EXPECT_EQ(c.entry2Called ? 1u : 0u, control_->CallCount("api.2")) << c.op;
  }
}

TEST_F(VeldaLoaderTest, AttachingToARootCopiesItsApiTable) {
  CVeldaLoader loader(control_->Root());

  auto lookups = CallsOf("root.3");
  ASSERT_EQ(1u, lookups.size());
  EXPECT_EQ("cpnVELDA_REMOTE_API", lookups[0].text);
  EXPECT_EQ((std::vector<uint32_t>{0xC00000}), lookups[0].args);
  EXPECT_EQ(1u, control_->CallCount("sys.0"));
  // The same table VDGetAPI hands out.
  velda::Api fromLibrary{};
  auto getApi = reinterpret_cast<VDGetAPIFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"vdremote.dll"), "VDGetAPI")));
  ASSERT_EQ(velda::kOk, getApi(&fromLibrary));
  EXPECT_EQ(0, std::memcmp(&fromLibrary, &loader.m_api, sizeof fromLibrary));
  EXPECT_EQ(control_->Root(), loader.m_pRoot);
  EXPECT_EQ(nullptr, loader.m_hModule);
  EXPECT_EQ(velda::kErrNotInitialized, loader.m_result);
}

TEST_F(VeldaLoaderTest, AttachingToARootWithoutRemoteApiGivesNoRemoteApi) {
  control_->RemoveRemoteApiProperty();
  CVeldaLoader loader(control_->Root());
  EXPECT_EQ(velda::Code(0x80000100u), loader.m_result);
  velda::Api empty{};
  EXPECT_EQ(0, std::memcmp(&empty, &loader.m_api, sizeof empty));
}

TEST_F(VeldaLoaderTest, LoadPluginAfterAFailedLoadReturnsTheFailureWithoutCallingTheRoot) {
  CVeldaLoader loader(control_->Root());  // attached: result still "not initialized"
  EXPECT_EQ(velda::kErrNotInitialized, loader.LoadPlugin("pxstub.vxl"));
  control_->Fail("api.0", velda::Code(0x80000063u));
  EXPECT_EQ(velda::Code(0x80000063u), loader.Load(OwnModule(), 0x110001, 0));
  EXPECT_EQ(velda::Code(0x80000063u), loader.LoadPlugin("pxstub.vxl"));
  EXPECT_EQ(0u, control_->CallCount("root.39"));
  EXPECT_TRUE(control_->LoadedPlugins().empty());
}

TEST_F(VeldaLoaderTest, LoadPluginPassesTheNameItsLengthAndTheNarrowCodePage) {
  CVeldaLoader loader(nullptr);
  ASSERT_EQ(velda::kOk, loader.Load(OwnModule(), 0x110001, 0));
  EXPECT_EQ(velda::kOk, loader.LoadPlugin("pxstub.vxl"));
  auto loads = CallsOf("root.39");
  ASSERT_EQ(1u, loads.size());
  EXPECT_EQ("pxstub.vxl", loads[0].text);
  EXPECT_EQ((std::vector<uint32_t>{10, static_cast<uint32_t>(-12)}), loads[0].args);
  EXPECT_EQ(std::vector<std::string>{"pxstub.vxl"}, control_->LoadedPlugins());
  // The framework's own answers come back unchanged.
  EXPECT_EQ(velda::kErrNotFound, loader.LoadPlugin("nosuch.vxl"));
  control_->Fail("root.39", velda::Code(0x80000045u));
  EXPECT_EQ(velda::Code(0x80000045u), loader.LoadPlugin("pxstub.vxl"));
}

TEST_F(VeldaLoaderTest, UnloadCallsEntry1OnceAndForgetsTheModule) {
  {
    CVeldaLoader loader(nullptr);
    ASSERT_EQ(velda::kOk, loader.Load(OwnModule(), 0x110001, 0));
    loader.Unload();
    EXPECT_EQ(nullptr, loader.m_hModule);
    EXPECT_EQ(1, control_->DeinitCount());
    loader.Unload();
    EXPECT_EQ(1, control_->DeinitCount());
  }
  EXPECT_EQ(1, control_->DeinitCount());
  // The library stays mapped.
  EXPECT_NE(nullptr, ::GetModuleHandleW(L"vdremote.dll"));
}

TEST_F(VeldaLoaderTest, DestroyingALoaderThatHoldsTheModuleUnloadsIt) {
  {
    CVeldaLoader loader(nullptr);
    ASSERT_EQ(velda::kOk, loader.Load(OwnModule(), 0x110001, 0));
  }
  EXPECT_EQ(1, control_->DeinitCount());
  {
    CVeldaLoader attached(control_->Root());  // holds no module: nothing to unload
  }
  EXPECT_EQ(1, control_->DeinitCount());
}

}  // namespace
