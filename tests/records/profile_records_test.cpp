#include "common/records/profile_records.h"

#include <gtest/gtest.h>

#include "tests/records/records_fixture.h"

namespace qvr::test {
namespace {

constexpr velda::result_t kOtherType = velda::Code(0x800000C0u);
constexpr velda::result_t kCannotAssign = velda::Code(0x8000005Du);

class TaskRecordsTest : public RecordsTest {};

TEST_F(TaskRecordsTest, FreshScheduleHasTheProductDefaults) {
  const cTaskSchedule s;
  EXPECT_EQ(2u, s.type);
  EXPECT_EQ(1u, s.months);
  EXPECT_EQ(1u, s.days);
  EXPECT_EQ(1u, s.hours);
  EXPECT_EQ(1u, s.minutes);
  EXPECT_EQ(1u, s.useTime);
  EXPECT_EQ(0u, s.mode);
  EXPECT_EQ(0u, s.every);
  EXPECT_EQ(0u, s.firstRun);
  EXPECT_EQ(0u, s.extScheduleFlags);
  for (uint32_t day : s.weekDays) EXPECT_EQ(0u, day);
  EXPECT_EQ(1u, s.m_headerWord);
}

TEST_F(TaskRecordsTest, ProfileMasksFollowTheContentMask) {
  struct MaskCase {
    uint32_t content, profileMask;
  };
  for (const MaskCase& c : {MaskCase{0x397, 0x300}, MaskCase{0xB7, 0}, MaskCase{0x197, 0x100}}) {
    const cProfile profile(c.content);
    EXPECT_EQ(c.profileMask, profile.profileMask) << std::hex << c.content;
    EXPECT_EQ(c.content, profile.cfg.contentMask) << std::hex << c.content;
  }
  EXPECT_EQ(0x97u, cCfg().contentMask);
  EXPECT_EQ(0x97u, cCfgEx().contentMask);
}

TEST_F(TaskRecordsTest, RecordsAreBasedOnTheirChains) {
  const cProfileEx profile;
  for (uint32_t serid : {0x160E00u, 0x160D00u, 0x160C00u, 0xFFFFFFFFu}) EXPECT_TRUE(profile.IsBasedOn(serid)) << std::hex << serid;
  EXPECT_FALSE(profile.IsBasedOn(0x160A00));
  const cCfgEx cfg;
  for (uint32_t serid : {0x160B00u, 0x160A00u, 0x600u, 0xFFFFFFFFu}) EXPECT_TRUE(cfg.IsBasedOn(serid)) << std::hex << serid;
  const cLocalMobileSettings local;
  for (uint32_t serid : {0xB00u, 0x200u, 0x600u}) EXPECT_TRUE(local.IsBasedOn(serid)) << std::hex << serid;
}

TEST_F(TaskRecordsTest, DeclaredSizes) {
  struct SizeCase {
    uint32_t size, expected;
  };
  const SizeCase cases[] = {
      {cPolicySettings().GetSize(), 40},  {cTaskSchedule().GetSize(), 100}, {cTaskRunAs().GetSize(), 36},
      {cTaskSleepingMode().GetSize(), 68}, {cCfg().GetSize(), 288},         {cCfgEx().GetSize(), 324},
      {cProfileBase().GetSize(), 76},     {cProfile().GetSize(), 424},      {cProfileEx().GetSize(), 456},
      {cProfileExList().GetSize(), 20},   {cTaskReportDsc().GetSize(), 60}, {cLocalMobileSettings().GetSize(), 56},
  };
  for (const SizeCase& c : cases) EXPECT_EQ(c.expected, c.size);
}

TEST_F(TaskRecordsTest, CfgTakesOnlyThePolicyLevelFromOtherTypes) {
  cCfg cfg;
  cfg.field4 = 7;
  cTaskSleepingMode mode;
  mode.LockedFields[0] = 0x11;
  mode.MandatoriedFields[3] = 0x22;
  mode.words[0] = 9;
  EXPECT_EQ(0, cfg.Assign(&mode, false, true));
  EXPECT_EQ(0u, cfg.LockedFields[0]);
  EXPECT_EQ(0, cfg.Assign(&mode, false, false));
  EXPECT_EQ(0x11u, cfg.LockedFields[0]);
  EXPECT_EQ(0x22u, cfg.MandatoriedFields[3]);
  EXPECT_EQ(7u, cfg.field4);
  EXPECT_EQ(kOtherType, cfg.Assign(&mode, true, false));
  const cTaskSchedule schedule;
  EXPECT_EQ(kCannotAssign, cfg.Assign(&schedule, false, false));
  EXPECT_EQ(kCannotAssign, cfg.Assign(&schedule, false, true));
}

TEST_F(TaskRecordsTest, CfgExFallsBackOnTheCfgRuleEvenExactOnly) {
  cCfgEx node;
  node.name.assign(L"node");
  cCfg cfg(0x397);
  cfg.field5 = 3;
  EXPECT_EQ(0, node.Assign(&cfg, true, false));
  EXPECT_EQ(3u, node.field5);
  EXPECT_EQ(0x397u, node.contentMask);
  EXPECT_EQ(L"node", Text(node.name));
}

TEST_F(TaskRecordsTest, LocalMobileSettingsFallBackOnTheTaskSettingsRule) {
  cLocalMobileSettings local;
  cTaskSleepingMode mode;  // based on the policy level only
  mode.LockedFields[1] = 5;
  EXPECT_EQ(0, local.Assign(&mode, true, false));
  EXPECT_EQ(5u, local.LockedFields[1]);
  const cTaskSchedule schedule;
  EXPECT_EQ(kCannotAssign, local.Assign(&schedule, true, false));
}

TEST_F(TaskRecordsTest, ReportDescriptorClearKeepsTheThirdText) {
  cTaskReportDsc report;
  report.text1.assign(L"one");
  report.text2.assign(L"two");
  report.text3.assign(L"three");
  report.number = 4;
  unsigned int value = 1;
  report.values.push_back(&value);
  report.Clear();
  EXPECT_EQ(0u, report.text1.length());
  EXPECT_EQ(0u, report.text2.length());
  EXPECT_EQ(L"three", Text(report.text3));
  EXPECT_EQ(-1, report.number);
  EXPECT_EQ(nullptr, report.values.m_data);
}

class ProfileTreeTest : public RecordsTest {
 protected:
  // A child profile on the framework heap, as the product hands them out.
  static void AddChild(cProfileEx& parent, const wchar_t* name, uint32_t flags) {
    cProfileEx child(0x397);
    child.name.assign(name);
    child.flags = flags;
    ASSERT_TRUE(parent.profiles.list.push_back()->assign(&child));
  }
  static cProfileEx& Child(const cProfileEx& parent, uint32_t i) { return *parent.profiles.list[i].get(); }
};

TEST_F(ProfileTreeTest, ProfileIntoProfileExCopiesTheProfileLevelsOnly) {
  cProfileEx tree;
  AddChild(tree, L"child", 1);
  tree.reports.push_back()->text1.assign(L"report");
  cProfile profile(0x397);
  profile.name.assign(L"plain");
  profile.creationDate = 77;
  EXPECT_EQ(kOtherType, tree.Assign(&profile, true, false));
  EXPECT_EQ(0u, tree.name.length());
  EXPECT_EQ(0, tree.Assign(&profile, false, false));
  EXPECT_EQ(L"plain", Text(tree.name));
  EXPECT_EQ(77u, tree.creationDate);
  ASSERT_EQ(1u, tree.profiles.list.size());
  EXPECT_EQ(L"child", Text(Child(tree, 0).name));
  EXPECT_EQ(1u, tree.reports.size());
}

TEST_F(ProfileTreeTest, CopiesAreIndependentTrees) {
  cProfileEx source(0x397);
  source.name.assign(L"root");
  AddChild(source, L"first", 1);
  AddChild(source, L"second", 2);
  AddChild(Child(source, 0), L"grandchild", 4);

  cProfileEx copy(source);
  ASSERT_EQ(2u, copy.profiles.list.size());
  EXPECT_EQ(L"root", Text(copy.name));
  EXPECT_EQ(L"first", Text(Child(copy, 0).name));
  EXPECT_EQ(2u, Child(copy, 1).flags);
  ASSERT_EQ(1u, Child(copy, 0).profiles.list.size());
  EXPECT_EQ(L"grandchild", Text(Child(Child(copy, 0), 0).name));
  EXPECT_NE(&Child(source, 0), &Child(copy, 0));
  EXPECT_EQ(cProfileEx::eSerId, Child(copy, 0).GetSerId());

  Child(source, 0).name.assign(L"changed");
  EXPECT_EQ(L"first", Text(Child(copy, 0).name));
}

TEST_F(ProfileTreeTest, AChildNotBasedOnAProfileKeepsOnlyTheInheritedMasks) {
  cProfileEx source(0x397);
  cProfile plain(0xB7);
  plain.name.assign(L"plain");
  // A holder of a plain profile in the child list.
  cSerObj<> holder;
  ASSERT_TRUE(holder.assign(&plain));
  cSerObj<cProfileEx>* slot = source.profiles.list.push_back();
  slot->m_ptr = static_cast<cProfileEx*>(holder.get());
  holder.m_ptr = nullptr;

  cProfileEx copy;
  copy = source;
  ASSERT_EQ(1u, copy.profiles.list.size());
  EXPECT_EQ(0x300u, Child(copy, 0).profileMask);
  EXPECT_EQ(0x397u, Child(copy, 0).cfg.contentMask);
  EXPECT_EQ(0u, Child(copy, 0).name.length());
}

TEST_F(ProfileTreeTest, AChildThatCannotBeCreatedIsSkipped) {
  cProfileEx source;
  AddChild(source, L"first", 0);
  AddChild(source, L"second", 0);
  cProfileEx copy;
  Framework().Fail("root.30", velda::Code(0x80000041u));
  copy = source;
  ASSERT_EQ(1u, copy.profiles.list.size());
  EXPECT_EQ(L"second", Text(Child(copy, 0).name));
}

TEST_F(ProfileTreeTest, AssigningATreeToItselfLeavesItAsItIs) {
  cProfileEx tree;
  tree.name.assign(L"root");
  AddChild(tree, L"first", 1);
  AddChild(tree, L"second", 2);
  const cProfileEx* first = &Child(tree, 0);
  cProfileEx& alias = tree;
  tree = alias;
  ASSERT_EQ(2u, tree.profiles.list.size());
  EXPECT_EQ(first, &Child(tree, 0));
  EXPECT_EQ(L"second", Text(Child(tree, 1).name));
  EXPECT_EQ(0, tree.Assign(&tree, false, false));
  EXPECT_EQ(2u, tree.profiles.list.size());
}

TEST_F(ProfileTreeTest, AssigningASubtreeToItsRootReplacesTheTreeWithIt) {
  cProfileEx tree;
  tree.name.assign(L"root");
  AddChild(tree, L"first", 1);
  AddChild(tree, L"second", 2);
  AddChild(Child(tree, 0), L"grandchild", 4);
  AddChild(Child(tree, 0), L"other", 8);

  tree = Child(tree, 0);
  EXPECT_EQ(L"first", Text(tree.name));
  EXPECT_EQ(1u, tree.flags);
  ASSERT_EQ(2u, tree.profiles.list.size());
  EXPECT_EQ(L"grandchild", Text(Child(tree, 0).name));
  EXPECT_EQ(L"other", Text(Child(tree, 1).name));
  EXPECT_EQ(8u, Child(tree, 1).flags);
  EXPECT_EQ(0u, Child(tree, 0).profiles.list.size());

  EXPECT_EQ(0, tree.Assign(&Child(tree, 1), false, false));
  EXPECT_EQ(L"other", Text(tree.name));
  EXPECT_EQ(0u, tree.profiles.list.size());
}

TEST_F(ProfileTreeTest, ClearEmptiesTheTree) {
  cProfileEx tree;
  tree.name.assign(L"root");
  tree.flags = 3;
  tree.field18 = 0;
  AddChild(tree, L"first", 1);
  tree.reports.push_back();
  tree.Clear();
  EXPECT_EQ(0u, tree.name.length());
  EXPECT_EQ(0u, tree.flags);
  EXPECT_EQ(1u, tree.field18);
  EXPECT_EQ(0u, tree.profiles.list.size());
  EXPECT_EQ(0u, tree.reports.size());
}

TEST_F(ProfileTreeTest, CheckTreeAnswersNoForProfiles) {
  cProfileEx tree;
  AddChild(tree, L"first", 1);
  EXPECT_FALSE(tree.Check());
  EXPECT_FALSE(tree.CheckTree());
}

TEST_F(ProfileTreeTest, TheFrameworkCreatesAndResetsProfiles) {
  cSerializable* created = nullptr;
  ASSERT_EQ(0, qvr::records::CreateRecord(cProfileEx::eSerId, &created));
  auto* profile = static_cast<cProfileEx*>(created);
  AddChild(*profile, L"child", 1);
  profile->name.assign(L"name");
  profile->m_headerWord = 3;
  EXPECT_EQ(0, profile->Reset());
  EXPECT_EQ(3u, profile->m_headerWord);
  EXPECT_EQ(0u, profile->profiles.list.size());
  EXPECT_EQ(0u, profile->name.length());
  EXPECT_EQ(0, qvr::records::DestroyRecord(profile));
}

}  // namespace
}  // namespace qvr::test
