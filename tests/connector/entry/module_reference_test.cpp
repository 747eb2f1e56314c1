// ModuleReference on a module of its own that nothing else holds, so each
// step shows whether the module is still mapped.
#include "connector/entry/module_reference.h"

#include <gtest/gtest.h>

namespace {

constexpr wchar_t kModule[] = L"module_without_exports.dll";

class ModuleReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loaded_ = ::LoadLibraryW(kModule);
    ASSERT_NE(nullptr, loaded_);
    address_ = reinterpret_cast<const void*>(::GetProcAddress(loaded_, "NotAComponentModule"));
    ASSERT_NE(nullptr, address_);
  }
  void TearDown() override {
    if (loaded_ != nullptr) ::FreeLibrary(loaded_);
    EXPECT_EQ(nullptr, ::GetModuleHandleW(kModule)) << "the test left the module loaded";
  }
  // Drops the test's own load: from then on only the reference can hold it.
  void DropOwnLoad() {
    ::FreeLibrary(loaded_);
    loaded_ = nullptr;
  }
  static bool Mapped() { return ::GetModuleHandleW(kModule) != nullptr; }

  HMODULE loaded_ = nullptr;
  const void* address_ = nullptr;
};

TEST_F(ModuleReferenceTest, KeepsTheModuleOfAnAddressMappedUntilReleased) {
  ModuleReference reference;
  ASSERT_TRUE(reference.Take(address_));
  EXPECT_TRUE(reference.Held());
  EXPECT_EQ(loaded_, reference.get());
  HMODULE module = loaded_;
  DropOwnLoad();
  EXPECT_TRUE(Mapped());
  ::SetLastError(0xDEADBEEF);
  reference.Release();
  EXPECT_EQ(0xDEADBEEFu, ::GetLastError());
  EXPECT_FALSE(reference.Held());
  EXPECT_EQ(nullptr, reference.get());
  EXPECT_FALSE(Mapped()) << "not a pin: the last FreeLibrary unloads " << module;
  reference.Release();  // nothing held: nothing freed
}

// A second Take must not add a second reference, or one Release would leave
// the module mapped for good.
TEST_F(ModuleReferenceTest, ASecondTakeHoldsNoSecondReference) {
  ModuleReference reference;
  ASSERT_TRUE(reference.Take(address_));
  ASSERT_TRUE(reference.Take(address_));
  DropOwnLoad();
  reference.Release();
  EXPECT_FALSE(Mapped());
}

TEST_F(ModuleReferenceTest, TheOwnerReleasesWhenItEnds) {
  {
    ModuleReference reference;
    ASSERT_TRUE(reference.Take(address_));
    DropOwnLoad();
    EXPECT_TRUE(Mapped());
  }
  EXPECT_FALSE(Mapped());
}

TEST_F(ModuleReferenceTest, AnAddressNoModuleHoldsHoldsNothing) {
  ModuleReference reference;
  EXPECT_FALSE(reference.Take(reinterpret_cast<const void*>(static_cast<uintptr_t>(0x10))));
  EXPECT_FALSE(reference.Held());
  EXPECT_EQ(nullptr, reference.get());
}

// In this program the connector's code is linked in: its address lies in the
// program's own module.
TEST(ConnectorModuleAddress, LiesInTheModuleThatHoldsTheConnectorsCode) {
  HMODULE module = nullptr;
  ASSERT_TRUE(
      ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(ConnectorModuleAddress()), &module));
  EXPECT_EQ(::GetModuleHandleW(nullptr), module);
}

}  // namespace
