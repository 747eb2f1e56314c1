/*
 * Checks that tests get a scratch key instead of HKEY_LOCAL_MACHINE and that fixed folders move
 * below the test's folder.
 */
#include <gtest/gtest.h>

#include "common/fixed_roots.h"
#include "tests/support/test_env.h"

namespace {

TEST(FixedRoots, TestsSeeTheirOwnScratchKeyAndFolder) {
  const auto& context = qvr::test::Current();
  EXPECT_EQ(context.machineRoot, qvr::MachineRoot());
  EXPECT_NE(HKEY_LOCAL_MACHINE, qvr::MachineRoot());
  // The drive colon goes but the letter keeps its case: "C:\Temp" ends in "\C\Temp".
  EXPECT_EQ(context.folder + L"\\c\\.log\\.tasks", qvr::FixedFolder(L"c:\\.log\\.tasks"));
  EXPECT_EQ(context.folder + L"\\C\\Temp", qvr::FixedFolder(L"C:\\Temp"));
}

}  // namespace
