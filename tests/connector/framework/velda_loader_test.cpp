// CVeldaLoader against the simulated framework loaded beside the test program.
#include "connector/framework/velda_loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/records/framework_binding.h"
#include "connector/framework/velda_imports.h"
#include "sdk/velda/ids.h"
#include "testbed/velda/control.h"
#include "tests/support/bound_framework.h"

namespace {

using velda::testbed::CallRecord;

// Loading is what is tested here, so SetUp only fetches the control and each test builds its own
// loaders. These are locals of the test body and are gone before unbound_ is destroyed.
class VeldaLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { control_ = VdTestControl(); }

  // Returns copies, so the records stay valid after the control's list is cleared.
  std::vector<CallRecord> CallsOf(const std::string& op) {
    std::vector<CallRecord> calls;
    for (const CallRecord& call : control_->Calls())
      if (call.op == op) calls.push_back(call);
    return calls;
  }

  // The handle of the test program itself. Load takes the folder of this module as the place to
  // look for the library.
  static HMODULE OwnModule() { return ::GetModuleHandleW(nullptr); }

  // Each test starts without a root; whatever the loader binds is undone.
  qvr::test::BoundFramework unbound_{nullptr};
  velda::testbed::Control* control_ = nullptr;
};

std::wstring ModulePath(HMODULE module) {
  // Zeroed first, so a handle that names no module gives an empty string.
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(module, path, MAX_PATH);
  return path;
}

// Cuts before the last backslash: "C:\bin\t.exe" gives "C:\bin". Without a backslash rfind returns
// npos and the whole text comes back.
std::wstring Folder(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }

TEST_F(VeldaLoaderTest, LoadFindsTheLibraryBesideTheModuleAndSetsTheRoot) {
  CVeldaLoader loader(nullptr);
  // A new loader already carries a failure code, so using it before Load is answered with an error
  // and not mistaken for success.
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
  // With no folder to put in front, the bare file name is used, and it leads to the same library
  // that is already mapped.
  EXPECT_EQ(::GetModuleHandleW(L"vdremote.dll"), loader.m_hModule);
  EXPECT_EQ(1u, control_->CallCount("VDGetAPI"));
}

TEST_F(VeldaLoaderTest, InitApiWithoutModuleGivesModuleNotLoaded) {
  CVeldaLoader loader(nullptr);
  EXPECT_EQ(velda::Code(0x800001C1u), loader.InitApi(1, 0));
  // InitApi both returns its result and keeps it in m_result, which LoadPlugin consults later.
  EXPECT_EQ(velda::Code(0x800001C1u), loader.m_result);
  EXPECT_EQ(0u, control_->CallCount("VDGetAPI"));
}

// passed is the first argument that entry 0 should receive; parameter is expected to arrive
// unchanged as the second.
struct FlagsCase {
  uint32_t flags;
  uint32_t parameter;
  uint32_t passed;
};
// Only zero flags are replaced: {0, 7} reaches entry 0 as {1, 7}, while {4, 9} stays {4, 9}.
const FlagsCase kFlagsCases[] = {{0, 0, 1}, {0, 7, 1}, {1, 0, 1}, {0x110001, 0, 0x110001}, {4, 9, 4}};

TEST_F(VeldaLoaderTest, InitApiPassesFlagsToEntry0WithZeroAsOne) {
  for (const FlagsCase& c : kFlagsCases) {
    control_->ClearCalls();
    CVeldaLoader loader(nullptr);
    // Setting the handle directly lets InitApi run without Load, so the flags come straight from
    // the table.
    loader.m_hModule = ::GetModuleHandleW(L"vdremote.dll");
    EXPECT_EQ(velda::kOk, loader.InitApi(c.flags, c.parameter)) << c.flags;
    auto init = CallsOf("api.0");
    ASSERT_EQ(1u, init.size()) << c.flags;
    EXPECT_EQ((std::vector<uint32_t>{c.passed, c.parameter}), init[0].args) << c.flags;
  }
}

// The two booleans tell which entries are still reached. The steps run as VDGetAPI, entry 0, entry
// 2, and the first failure ends the sequence, so a failing entry 0 is itself called but entry 2 is
// not.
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
    // A marker that is only compared and never dereferenced. It shows that g_root is written only
    // once all steps have succeeded, and that destroying the failed loader does not clear a root
    // it never held.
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

  // Attaching takes the table from a property of the root, looked up by name, and not from the
  // library's export. The loader therefore has its entries without holding a module.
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
  // Attaching does not count as loading: the result stays at its first value, and LoadPlugin on
  // such a loader is refused.
  EXPECT_EQ(velda::kErrNotInitialized, loader.m_result);
}

TEST_F(VeldaLoaderTest, AttachingToARootWithoutRemoteApiGivesNoRemoteApi) {
  control_->RemoveRemoteApiProperty();
  CVeldaLoader loader(control_->Root());
  EXPECT_EQ(velda::Code(0x80000100u), loader.m_result);
  // A zeroed table to compare with: without the property, no entry may be left partly filled.
  velda::Api empty{};
  EXPECT_EQ(0, std::memcmp(&empty, &loader.m_api, sizeof empty));
}

TEST_F(VeldaLoaderTest, LoadPluginAfterAFailedLoadReturnsTheFailureWithoutCallingTheRoot) {
  CVeldaLoader loader(control_->Root());  // attached: result still "not initialized"
  EXPECT_EQ(velda::kErrNotInitialized, loader.LoadPlugin("pxstub.vxl"));
  control_->Fail("api.0", velda::Code(0x80000063u));
  // The same loader now holds the result of the failed Load, which replaces "not initialized" as
  // the answer of LoadPlugin. The root is not asked in either case.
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
  // The length is that of the text alone: "pxstub.vxl" has 10 characters and the terminator is not
  // counted.
  EXPECT_EQ((std::vector<uint32_t>{10, static_cast<uint32_t>(-12)}), loads[0].args);
  EXPECT_EQ(std::vector<std::string>{"pxstub.vxl"}, control_->LoadedPlugins());
  // The framework's own answers come back unchanged.
  EXPECT_EQ(velda::kErrNotFound, loader.LoadPlugin("nosuch.vxl"));
  // A plugin that was not found does not spoil the loader. m_result still holds the success of
  // Load, so this call reaches the root and brings back the new code, not the earlier
  // kErrNotFound.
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
    // m_hModule is null after the first call, which makes a second Unload do nothing. The
    // destructor at the end of the scope relies on the same check, so entry 1 is still counted
    // once.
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
    // Made after the first loader has gone, so a rise in the count could only come from this one.
    CVeldaLoader attached(control_->Root());  // holds no module: nothing to unload
  }
  EXPECT_EQ(1, control_->DeinitCount());
}

// What the framework handed out is dead once it is de-initialised: the root
// and every function resolved through it are forgotten at unload, and the next
// load resolves them again from the new framework.
TEST_F(VeldaLoaderTest, UnloadForgetsTheRootAndWhatWasResolvedThroughItAndALoadResolvesAgain) {
  // The second pass starts from the nulls that the first unload left, so its checks for non-null
  // pointers prove a fresh resolution and not leftovers.
  for (int cycle = 1; cycle <= 2; ++cycle) {
    SCOPED_TRACE(cycle);
    control_->ClearCalls();
    CVeldaLoader loader(nullptr);
    ASSERT_EQ(velda::kOk, loader.Load(OwnModule(), 0x110001, 0));
    ASSERT_EQ(control_->Root(), g_root);
    ASSERT_EQ(velda::kOk, g_root->ResolveImportTable(nullptr, g_veldaImportTable, 2));
    // Resolve looks a function up through root.14 and keeps the pointer in the binding's function
    // member. Two bindings give the two lookups counted below; the import table goes through
    // root.13 in one call.
    ASSERT_NE(nullptr, velda::Resolve(g_vdTrace));
    ASSERT_NE(nullptr, velda::Resolve(g_vdStrCompare));
    EXPECT_EQ(1u, control_->CallCount("root.13"));
    EXPECT_EQ(2u, control_->CallCount("root.14"));
    for (int row = 0; row < kVeldaImportRows; ++row)
      ASSERT_NE(nullptr, *static_cast<void**>(g_veldaImportTable[row].variable)) << row;

    loader.Unload();

    // Both copies of the root have to go, the global one and the loader's own, along with the kept
    // pointers. Any left behind would be called into a framework that has been shut down.
    EXPECT_EQ(nullptr, g_root);
    EXPECT_EQ(nullptr, loader.m_pRoot);
    EXPECT_EQ(nullptr, g_vdTrace.function);
    EXPECT_EQ(nullptr, g_vdStrCompare.function);
    for (int row = 0; row < kVeldaImportRows; ++row)
      EXPECT_EQ(nullptr, *static_cast<void**>(g_veldaImportTable[row].variable)) << row;
    // Users meet null and answer as they do before any load.
    EXPECT_EQ(kTraceUnavailable, Trace(control_->Root(), 400, "CON\tafter unload"));
    EXPECT_EQ(0xFFFFFFFFu, qvr::records::SimpleTypeSize(4));
    EXPECT_EQ(velda::kErrNotInitialized, loader.LoadPlugin("pxstub.vxl"));
    // Still the two lookups from before the unload: Trace answered without trying to resolve its
    // function again.
    EXPECT_EQ(2u, control_->CallCount("root.14")) << "nothing resolved after the unload";
    EXPECT_EQ(0u, control_->CallCount("root.39"));
  }
  // One for each pass. The loader's destructor adds none, because Unload had already let go of the
  // module.
  EXPECT_EQ(2, control_->DeinitCount());
}

// A root bound by someone else (another loader attached to it, a test) is not
// this loader's to clear.
TEST_F(VeldaLoaderTest, UnloadLeavesARootThatIsNotItsOwnBound) {
  CVeldaLoader loader(nullptr);
  ASSERT_EQ(velda::kOk, loader.Load(OwnModule(), 0x110001, 0));
  velda::IRoot* other = reinterpret_cast<velda::IRoot*>(static_cast<uintptr_t>(0x1234));
  // From here g_root differs from the root that the loader holds. Unload clears the global only
  // when the two match, yet drops its own pointer in either case.
  g_root = other;
  loader.Unload();
  EXPECT_EQ(other, g_root);
  EXPECT_EQ(nullptr, loader.m_pRoot);
}

}  // namespace
