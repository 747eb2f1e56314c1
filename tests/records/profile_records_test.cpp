/*
 * Checks the task and profile records: their defaults, type chains and sizes, what Assign accepts,
 * and how trees of nodes are copied, moved and cleared. Assign takes a source and two flags; the
 * first asks for the exact type, the second only tests whether the assignment is possible. The
 * policy nodes keep their children by value in a vector, while profiles keep theirs through
 * holders, so the two kinds of tree are built by different helpers. Several tests arm a framework
 * fault after the input is built, because the fault would otherwise hit the setup.
 */
#include "common/records/profile_records.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/records/records_fixture.h"

namespace qvr::test {
namespace {

// The answer when the exact type is asked for and the source has another, even one that could be
// assigned otherwise.
constexpr velda::result_t kOtherType = velda::Code(0x800000C0u);
// The answer when the source has no level that the target can take, in a trial run as well as in a
// real one.
constexpr velda::result_t kCannotAssign = velda::Code(0x8000005Du);
constexpr velda::result_t kHeapFault = velda::Code(0x80000045u);
// The framework call that the vectors allocate through. The growth tests both count it and make it
// fail.
constexpr char kAlloc[] = "sys.52";

class TaskRecordsTest : public RecordsTest {};

// The defaults are not all zero: type starts at 2 and the interval fields at 1, so a schedule that
// was merely zero-filled would fail here.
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
  // The profile mask is the part of the content mask under 0x300: 0x397 gives 0x300, 0x197 gives
  // 0x100 and 0xB7 gives 0. The content mask itself reaches the embedded cfg unchanged.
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
  // A profile contains a cCfg as its member cfg, but containing is not deriving, so the chain does
  // not include it.
  EXPECT_FALSE(profile.IsBasedOn(cCfg::eSerId));
  const cCfgEx cfg;
  for (uint32_t serid : {0x160B00u, 0x160A00u, 0x600u, 0xFFFFFFFFu}) EXPECT_TRUE(cfg.IsBasedOn(serid)) << std::hex << serid;
  const cLocalMobileSettings local;
  // This chain shares 0x600 with the cCfgEx chain above; that common level is what lets settings
  // of different types be assigned to one another.
  for (uint32_t serid : {0xB00u, 0x200u, 0x600u}) EXPECT_TRUE(local.IsBasedOn(serid)) << std::hex << serid;
}

TEST_F(TaskRecordsTest, DeclaredSizes) {
  struct SizeCase {
    uint32_t size, expected;
  };
  // Only the number is kept from each default-built temporary; the records themselves are gone
  // before the loop runs.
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
  // A marker on the cCfg level, which must survive since the source has no such level to copy
  // from.
  cfg.field4 = 7;
  cTaskSleepingMode mode;
  mode.LockedFields[0] = 0x11;
  mode.MandatoriedFields[3] = 0x22;
  mode.words[0] = 9;
  // A trial run: it answers 0 because the assignment is possible, yet leaves LockedFields at 0.
  EXPECT_EQ(0, cfg.Assign(&mode, false, true));
  EXPECT_EQ(0u, cfg.LockedFields[0]);
  EXPECT_EQ(0, cfg.Assign(&mode, false, false));
  EXPECT_EQ(0x11u, cfg.LockedFields[0]);
  EXPECT_EQ(0x22u, cfg.MandatoriedFields[3]);
  EXPECT_EQ(7u, cfg.field4);
  // The same source that was just accepted is refused once the exact type is demanded.
  EXPECT_EQ(kOtherType, cfg.Assign(&mode, true, false));
  const cTaskSchedule schedule;
  // A schedule does not share the policy level, so neither the real run nor the trial run accepts
  // it.
  EXPECT_EQ(kCannotAssign, cfg.Assign(&schedule, false, false));
  EXPECT_EQ(kCannotAssign, cfg.Assign(&schedule, false, true));
}

TEST_F(TaskRecordsTest, CfgExFallsBackOnTheCfgRuleEvenExactOnly) {
  cCfgEx node;
  node.name.assign(L"node");
  cCfg cfg(0x397);
  cfg.field5 = 3;
  // The exact type is asked for and the source is only a cCfg, yet the answer is 0, unlike cCfg's
  // own refusal of another type. The cCfg level is copied and the node's own name stays.
  EXPECT_EQ(0, node.Assign(&cfg, true, false));
  EXPECT_EQ(3u, node.field5);
  EXPECT_EQ(0x397u, node.contentMask);
  EXPECT_EQ(L"node", Text(node.name));
}

TEST_F(TaskRecordsTest, LocalMobileSettingsFallBackOnTheTaskSettingsRule) {
  cLocalMobileSettings local;
  cTaskSleepingMode mode;  // based on the policy level only
  mode.LockedFields[1] = 5;
  // Here too the exact-type flag does not lead to a refusal: the shared policy level is taken from
  // an otherwise different type.
  EXPECT_EQ(0, local.Assign(&mode, true, false));
  EXPECT_EQ(5u, local.LockedFields[1]);
  const cTaskSchedule schedule;
  // The fallback does not widen the rule to types outside the policy level.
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
  // The cleared number is -1, not 0.
  EXPECT_EQ(-1, report.number);
  // A null data pointer shows that the storage itself was given up, which a size of 0 alone would
  // not prove.
  EXPECT_EQ(nullptr, report.values.m_data);
}

// A policy-tree node with a name, a settings record and the given children.
cCfgEx* AddNode(cVector<cCfgEx>& children, const wchar_t* name, uint32_t settingsValue) {
  // The returned pointer is good only until this children vector grows, because growth moves the
  // nodes to a new array.
  cCfgEx* node = children.push_back();
  if (node == nullptr) return nullptr;
  node->name.assign(name);
  node->type.assign(L"node");
  cTestLevelA settings;
  settings.m_a = settingsValue;
  // settings is a local, so the node must own a record of its own once this returns.
  node->settings.assign(&settings);
  return node;
}

// The cast holds only for nodes whose record is a cTestLevelA, as AddNode makes them. A node
// without a record reads as 0, so the tests use values above 0 to tell the two apart.
uint32_t SettingsValue(const cCfg& node) {
  return node.settings ? static_cast<const cTestLevelA*>(node.settings.get())->m_a : 0;
}

// One shape of tree for the subtree test. The counts decide whether the grandchildren fit into the
// root's existing array or force a new one.
struct SubtreeCase {
  const char* what;
  uint32_t siblings;       // children of the root besides the one assigned
  uint32_t grandchildren;  // children of the assigned child
};
// The root's children vector has room for two: three grandchildren make it
// grow.
const SubtreeCase kSubtreeCases[] = {
    {"within the root's capacity", 1, 1},
    {"with growth of the root's children", 0, 3},
    {"with no grandchildren", 1, 0},
};

TEST_F(TaskRecordsTest, APolicyNodeAssignedOneOfItsChildrenBecomesThatChild) {
  for (const SubtreeCase& c : kSubtreeCases) {
    SCOPED_TRACE(c.what);
    cCfgEx tree;
    tree.name.assign(L"root");
    cCfgEx* child = AddNode(tree.children, L"child", 7);
    ASSERT_NE(nullptr, child);
    child->contentMask = 0x397;
    // child is used again below, so at most one sibling may be added: the child and one sibling
    // fill the capacity of 2, and a further one would move the child away from its pointer.
    for (uint32_t i = 0; i < c.siblings; ++i) ASSERT_NE(nullptr, AddNode(tree.children, L"sibling", 1));
    for (uint32_t i = 0; i < c.grandchildren; ++i) {
      // Grandchild i carries 20 + i and its leaf 30 + i, so a node that ends up in the wrong place
      // or level is recognized by its value.
      cCfgEx* grandchild = AddNode(child->children, (L"grandchild" + std::to_wstring(i)).c_str(), 20 + i);
      ASSERT_NE(nullptr, grandchild);
      ASSERT_NE(nullptr, AddNode(grandchild->children, L"leaf", 30 + i));
    }
    // The table's cases rely on this capacity: with it, three grandchildren are sure to need
    // growth and one is sure not to.
    ASSERT_EQ(2u, tree.children.capacity());

    // The source lives inside the target's own children. Replacing them destroys it, so its
    // content has to be taken out before the old array goes.
    tree = tree.children[0];
    EXPECT_EQ(L"child", Text(tree.name));
    EXPECT_EQ(L"node", Text(tree.type));
    EXPECT_EQ(0x397u, tree.contentMask);
    EXPECT_EQ(7u, SettingsValue(tree));
    // The sibling must be gone as well: the tree now has just the child's children, which is 0 in
    // the last case.
    ASSERT_EQ(c.grandchildren, tree.children.size());
    for (uint32_t i = 0; i < c.grandchildren; ++i) {
      EXPECT_EQ(L"grandchild" + std::to_wstring(i), Text(tree.children[i].name)) << i;
      EXPECT_EQ(20 + i, SettingsValue(tree.children[i])) << i;
      ASSERT_EQ(1u, tree.children[i].children.size()) << i;
      EXPECT_EQ(L"leaf", Text(tree.children[i].children[0].name)) << i;
      EXPECT_EQ(30 + i, SettingsValue(tree.children[i].children[0])) << i;
    }
  }
}

TEST_F(TaskRecordsTest, GrowingAVectorOfNodesMovesThemWithoutAllocating) {
  // Only the new array is allocated: a heap that gives nothing more cannot
  // cost a moved node its texts, its children or its settings record.
  cVector<cCfgEx> nodes;
  for (uint32_t i = 0; i < 2; ++i) {
    cCfgEx* node = AddNode(nodes, (L"node" + std::to_wstring(i)).c_str(), 10 + i);
    ASSERT_NE(nullptr, node);
    ASSERT_NE(nullptr, AddNode(node->children, L"leaf", 20 + i));
  }
  // Both places are taken, so the next push_back has to grow the vector.
  ASSERT_EQ(2u, nodes.capacity());
  const size_t blocks = HeapBlocks();
  Framework().ClearCalls();
  // Lets one allocation through and fails those after it without end. Deep copies of the nodes
  // would need more than one and would lose content.
  Framework().Fail(kAlloc, kHeapFault, 1, -1);
  ASSERT_NE(nullptr, nodes.push_back());
  EXPECT_EQ(1u, Calls(kAlloc));  // the new array only
  Framework().ClearFaults();
  // Growth takes one new array and frees the old one, so the number of blocks stays the same.
  EXPECT_EQ(blocks, HeapBlocks());
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(L"node" + std::to_wstring(i), Text(nodes[i].name)) << i;
    EXPECT_EQ(10 + i, SettingsValue(nodes[i])) << i;
    ASSERT_EQ(1u, nodes[i].children.size()) << i;
    EXPECT_EQ(20 + i, SettingsValue(nodes[i].children[0])) << i;
  }
  // The added node starts empty and has inherited nothing from the moved ones.
  EXPECT_EQ(0u, nodes[2].name.length());
}

TEST_F(TaskRecordsTest, GrowingAVectorOfReportDescriptorsMovesThemWithoutAllocating) {
  cVector<cTaskReportDsc> reports;
  for (uint32_t i = 0; i < 2; ++i) {
    cTaskReportDsc* report = reports.push_back();
    ASSERT_NE(nullptr, report);
    report->text1.assign(L"first");
    report->text3.assign(L"third");
    report->number = static_cast<int32_t>(i);
    unsigned int value = 40 + i;
    ASSERT_NE(nullptr, report->values.push_back(&value));
  }
  const size_t blocks = HeapBlocks();
  Framework().ClearCalls();
  // Armed only after the texts and values are in place, with the same single allowance as in the
  // node test.
  Framework().Fail(kAlloc, kHeapFault, 1, -1);
  ASSERT_NE(nullptr, reports.push_back());
  EXPECT_EQ(1u, Calls(kAlloc));
  Framework().ClearFaults();
  EXPECT_EQ(blocks, HeapBlocks());
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(L"first", Text(reports[i].text1)) << i;
    // The move has to carry text3 along, though Clear treats this text differently from the other
    // two.
    EXPECT_EQ(L"third", Text(reports[i].text3)) << i;
    EXPECT_EQ(static_cast<int32_t>(i), reports[i].number) << i;
    ASSERT_EQ(1u, reports[i].values.size()) << i;
    EXPECT_EQ(40 + i, reports[i].values[0]) << i;
  }
}

class ProfileTreeTest : public RecordsTest {
 protected:
  // A child profile on the framework heap, as the product hands them out.
  static void AddChild(cProfileEx& parent, const wchar_t* name, uint32_t flags) {
    cProfileEx child(0x397);
    child.name.assign(name);
    child.flags = flags;
    // The child is a local, so the slot must hold its own heap copy. The assertion leaves only
    // this helper; the calling test goes on even when it fails.
    ASSERT_TRUE(parent.profiles.list.push_back()->assign(&child));
  }
  // Gives a changeable child even from a const parent, so tests can edit a tree through it. The
  // index must be in range and the slot filled, since the holder is dereferenced unchecked.
  static cProfileEx& Child(const cProfileEx& parent, uint32_t i) { return *parent.profiles.list[i].get(); }
};

TEST_F(ProfileTreeTest, ProfileIntoProfileExCopiesTheProfileLevelsOnly) {
  cProfileEx tree;
  AddChild(tree, L"child", 1);
  tree.reports.push_back()->text1.assign(L"report");
  cProfile profile(0x397);
  profile.name.assign(L"plain");
  profile.creationDate = 77;
  // The refusal comes before anything is copied, which the still empty name confirms.
  EXPECT_EQ(kOtherType, tree.Assign(&profile, true, false));
  EXPECT_EQ(0u, tree.name.length());
  EXPECT_EQ(0, tree.Assign(&profile, false, false));
  EXPECT_EQ(L"plain", Text(tree.name));
  EXPECT_EQ(77u, tree.creationDate);
  // Children and reports belong to the cProfileEx level, which a plain cProfile does not have, so
  // they stay as they were.
  ASSERT_EQ(1u, tree.profiles.list.size());
  EXPECT_EQ(L"child", Text(Child(tree, 0).name));
  EXPECT_EQ(1u, tree.reports.size());
}

TEST_F(ProfileTreeTest, CopiesAreIndependentTrees) {
  cProfileEx source(0x397);
  source.name.assign(L"root");
  AddChild(source, L"first", 1);
  AddChild(source, L"second", 2);
  // Added through the child held by source itself, which makes the tree three levels deep.
  AddChild(Child(source, 0), L"grandchild", 4);

  cProfileEx copy(source);
  ASSERT_EQ(2u, copy.profiles.list.size());
  EXPECT_EQ(L"root", Text(copy.name));
  EXPECT_EQ(L"first", Text(Child(copy, 0).name));
  EXPECT_EQ(2u, Child(copy, 1).flags);
  ASSERT_EQ(1u, Child(copy, 0).profiles.list.size());
  EXPECT_EQ(L"grandchild", Text(Child(Child(copy, 0), 0).name));
  // Equal content is not enough: a shared child would pass the comparisons above, but it would
  // have the same address.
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
  // The pointer is placed by hand because the slot's own type expects a cProfileEx, and this test
  // needs a record that is only a cProfile.
  slot->m_ptr = static_cast<cProfileEx*>(holder.get());
  // Ownership has moved to the slot. Were the pointer left here, both holders would free the same
  // record.
  holder.m_ptr = nullptr;

  cProfileEx copy;
  copy = source;
  ASSERT_EQ(1u, copy.profiles.list.size());
  // The masks match source's 0x397, which gives 0x300. Had they come from the plain child, 0xB7
  // would have given a profile mask of 0.
  EXPECT_EQ(0x300u, Child(copy, 0).profileMask);
  EXPECT_EQ(0x397u, Child(copy, 0).cfg.contentMask);
  EXPECT_EQ(0u, Child(copy, 0).name.length());
}

TEST_F(ProfileTreeTest, AChildThatCannotBeCreatedIsSkipped) {
  cProfileEx source;
  AddChild(source, L"first", 0);
  AddChild(source, L"second", 0);
  cProfileEx copy;
  // Armed once both trees exist, so it hits the first child created during the assignment. The
  // next creation succeeds, which leaves "second" at index 0.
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
  // The same address shows that the child was left in place, not destroyed and made again with
  // equal content.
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

  // The source is owned by the list that this assignment replaces, so it must outlive the old list
  // long enough to be read. The children "grandchild" and "other" move up one level and "second"
  // disappears.
  tree = Child(tree, 0);
  EXPECT_EQ(L"first", Text(tree.name));
  EXPECT_EQ(1u, tree.flags);
  ASSERT_EQ(2u, tree.profiles.list.size());
  EXPECT_EQ(L"grandchild", Text(Child(tree, 0).name));
  EXPECT_EQ(L"other", Text(Child(tree, 1).name));
  EXPECT_EQ(8u, Child(tree, 1).flags);
  EXPECT_EQ(0u, Child(tree, 0).profiles.list.size());

  // The same through Assign, now with a childless source: the list has to end up empty and not
  // keep its former children.
  EXPECT_EQ(0, tree.Assign(&Child(tree, 1), false, false));
  EXPECT_EQ(L"other", Text(tree.name));
  EXPECT_EQ(0u, tree.profiles.list.size());
}

TEST_F(ProfileTreeTest, ClearEmptiesTheTree) {
  cProfileEx tree;
  tree.name.assign(L"root");
  tree.flags = 3;
  // Set away from its cleared value, since Clear puts this field back to 1 and not to 0.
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

// The tree has a child and a 0 answer is still expected from both calls, so neither may be used to
// tell whether a profile has children.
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
  // Reset clears the name and the children but must leave this header word as it is, so it gets a
  // recognizable value first.
  profile->m_headerWord = 3;
  EXPECT_EQ(0, profile->Reset());
  EXPECT_EQ(3u, profile->m_headerWord);
  EXPECT_EQ(0u, profile->profiles.list.size());
  EXPECT_EQ(0u, profile->name.length());
  // A record from the factory goes back through the factory. The child added above is owned by the
  // profile and was already dropped by Reset.
  EXPECT_EQ(0, qvr::records::DestroyRecord(profile));
}

}  // namespace
}  // namespace qvr::test
