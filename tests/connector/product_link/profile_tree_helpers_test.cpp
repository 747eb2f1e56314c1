// The profile-tree walkers: a policy node tree as a profile tree, content
// mask bits set and cleared throughout a tree, policy masks cleared, and
// task-settings flag words saved and restored by profile name.
#include "connector/product_link/profile_tree_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/records/framework_services.h"
#include "testbed/velda/control.h"
#include "tests/support/bound_framework.h"

namespace qvr::test {
namespace {

// The fault point behind CreateRecord. Tests fail it to see what the walkers do when a record
// cannot be made.
constexpr char kCreate[] = "root.30";

cProfileEx& AddChild(cProfileEx& parent, const wchar_t* name, uint32_t mask = kDefaultContentMask) {
  cSerObj<cProfileEx>* holder = parent.profiles.list.push_back();
  cSerializable* created = nullptr;
  EXPECT_EQ(0, qvr::records::CreateRecord(cProfileEx::eSerId, &created));
  holder->m_ptr = static_cast<cProfileEx*>(created);
  holder->m_ptr->name = name;
  holder->m_ptr->cfg.contentMask = mask;
  return *holder->m_ptr;
}

// Every profile of the tree, depth first in list order.
std::vector<cProfile*> Profiles(cProfileEx& root) {
  // For the fixture's tree the order is root, A, A1, B, so the tests use the indexes 0 to 3 for
  // these. Inserting a profile in SetUp would shift them.
  std::vector<cProfile*> all{&root};
  for (cSerObj<cProfileEx>& child : root.profiles.list) {
    if (!child) continue;
    for (cProfile* below : Profiles(*child.get())) all.push_back(below);
  }
  return all;
}

// Writes type/name and then the children in brackets, recursively: a root with two leaves gives
// "fw/Scan[a/A,b/B]", and an empty type gives "/root". Unlike Profiles, it expects every holder in
// the list to be filled.
std::wstring Shape(const cProfileEx& profile) {
  std::wstring text = std::wstring(profile.type.c_str()) + L"/" + profile.name.c_str();
  if (profile.profiles.list.empty()) return text;
  text += L"[";
  for (uint32_t i = 0; i < profile.profiles.list.size(); ++i) {
    text += (i ? L"," : L"") + Shape(*profile.profiles.list[i].get());
  }
  return text + L"]";
}

// The two mask words are set to nonzero values so that a later clearing can be seen. They differ
// from the words the mask test sets in the configuration.
void GiveTaskSettings(cProfile& profile, uint32_t flag) {
  cLocalMobileSettings settings;
  settings.flag = flag;
  settings.LockedFields[0] = 0xF0;
  settings.MandatoriedFields[3] = 0x0F;
  ASSERT_TRUE(profile.cfg.settings.assign(&settings));
}

// The profile must have settings, and of a type derived from cTaskSettings, because neither is
// checked here.
uint32_t FlagOf(const cProfile& profile) { return static_cast<cTaskSettings*>(profile.cfg.settings.get())->flag; }

// root [A [A1], B]: every level has a child list.
class ProfileTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.name = L"Protection";
    cProfileEx& a = AddChild(root_, L"A", 0x1);
    AddChild(a, L"A1", 0x3);
    AddChild(root_, L"B", 0x101);
  }
  // Ends an injected creation fault before the framework goes away.
  void TearDown() override { framework_.control().ClearFaults(); }

  // Declared before root_, so it is built first and destroyed last: the records in the tree are
  // created through the framework and are released while it still exists.
  BoundFramework framework_;
  cProfileEx root_;
};

TEST_F(ProfileTreeTest, APolicyNodeTreeBecomesAProfileTreeOfTheSameShape) {
  cCfgEx node(0x9);
  node.type = L"appctl";
  node.name = L"EntAppControl";
  node.field5 = 6;
  // The first child and its own child are filled completely before the second is added, so no
  // pointer into this list is used after it has grown.
  cCfgEx* first = node.children.push_back();
  first->type = L"a";
  first->name = L"A";
  first->contentMask = 0x17;
  cCfgEx* below = first->children.push_back();
  below->type = L"a1";
  below->name = L"A1";
  cCfgEx* second = node.children.push_back();
  second->type = L"b";
  second->name = L"B";

  // Starts with a mask of its own, 0x397, to show that the node's 0x9 replaces it and is not
  // combined with it.
  cProfileEx profile(0x397);
  ProfileExFromCfgEx(profile, node);
  EXPECT_EQ(L"appctl/EntAppControl[a/A[a1/A1],b/B]", Shape(profile));
  EXPECT_EQ(0x9u, profile.cfg.contentMask);
  EXPECT_EQ(6u, profile.cfg.field5);
  EXPECT_EQ(0x17u, profile.profiles.list[0]->cfg.contentMask);
  EXPECT_EQ(cProfileEx::eSerId, profile.profiles.list[0]->GetSerId());
}

TEST_F(ProfileTreeTest, AChildThatCannotBeCreatedIsLeftOut) {
  cCfgEx node;
  node.name = L"root";
  node.children.push_back()->name = L"A";
  // Set only once the node tree is built, so the failure meets the copying. The failed child must
  // leave no empty holder in the list, which Shape could not walk.
  framework_.control().Fail(kCreate, velda::Code(0x80000041u));
  cProfileEx profile;
  ProfileExFromCfgEx(profile, node);
  EXPECT_EQ(L"/root", Shape(profile));
  EXPECT_TRUE(profile.profiles.list.empty());
}

struct FlagCase {
  const char* label;
  uint32_t set;
  uint32_t clear;
  uint32_t expected[4];  // root, A, A1, B
};

// Clearing comes after setting, so it wins when both name the same bit: 0x97 gains 0x100 and loses
// it again, and B's 0x101 ends as 0x1. Other bits stay: setting 0x200 turns 0x97 into 0x297.
const FlagCase kFlagCases[] = {
    {"set a bit", 0x200, 0, {0x297, 0x201, 0x203, 0x301}},
    {"clear a bit", 0, 0x1, {0x96, 0x0, 0x2, 0x100}},
    {"the same bit set and cleared", 0x100, 0x100, {0x97, 0x1, 0x3, 0x1}},
    {"nothing", 0, 0, {0x97, 0x1, 0x3, 0x101}},
};

TEST_F(ProfileTreeTest, FlagBitsAreSetAndClearedEverywhereInTheTree) {
  for (const FlagCase& c : kFlagCases) {
    SCOPED_TRACE(c.label);
    const uint32_t initial[] = {0x97, 0x1, 0x3, 0x101};
    std::vector<cProfile*> all = Profiles(root_);
    ASSERT_EQ(4u, all.size());
    // The walker changes the tree in place, so each case has to start from the same masks again.
    for (size_t i = 0; i < all.size(); ++i) all[i]->cfg.contentMask = initial[i];
    UpdateProfileTreeFlags(root_, c.set, c.clear);
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(c.expected[i], all[i]->cfg.contentMask) << i;
  }
}

TEST_F(ProfileTreeTest, APlainProfileHasOnlyItsOwnMaskChanged) {
  cProfile plain(0x1);
  // 0x1 | 0x8 without 0x1 leaves 0x8. The walker also accepts a cProfile, which has no child list
  // to follow.
  UpdateProfileTreeFlags(plain, 0x8, 0x1);
  EXPECT_EQ(0x8u, plain.cfg.contentMask);
}

TEST_F(ProfileTreeTest, PolicyMasksAreClearedInConfigurationsAndSettingsThroughoutTheTree) {
  std::vector<cProfile*> all = Profiles(root_);
  for (cProfile* profile : all) {
    profile->cfg.LockedFields[1] = 0xFF;
    profile->cfg.MandatoriedFields[2] = 0xFF;
  }
  // Puts settings on A1, the deepest profile, with mask words 0 and 3 set; the configurations
  // above use words 1 and 2. The flag 4 must survive, since it is no policy mask.
  GiveTaskSettings(*all[2], 4);
  ClearProfileTreePolicyMasks(root_);
  for (cProfile* profile : all) {
    for (int w = 0; w < 4; ++w) {
      EXPECT_EQ(0u, profile->cfg.LockedFields[w]);
      EXPECT_EQ(0u, profile->cfg.MandatoriedFields[w]);
    }
  }
  auto* settings = static_cast<cTaskSettings*>(all[2]->cfg.settings.get());
  for (int w = 0; w < 4; ++w) {
    EXPECT_EQ(0u, settings->LockedFields[w]);
    EXPECT_EQ(0u, settings->MandatoriedFields[w]);
  }
  EXPECT_EQ(4u, settings->flag);
}

TEST_F(ProfileTreeTest, RestoringTheSavedFlagsOfATreeChangesNothing) {
  std::vector<cProfile*> all = Profiles(root_);
  GiveTaskSettings(*all[0], 5);
  GiveTaskSettings(*all[2], 0);
  GiveTaskSettings(*all[3], 7);
  ProfileFlagMap saved;
  SaveProfileTreeTaskSettingsFlags(root_, saved);
  // A has no settings and so no entry, while A1's flag 0 is kept as an entry. The difference
  // matters on restoring, where a name without an entry is treated as a new profile.
  EXPECT_EQ((ProfileFlagMap{{L"Protection", 5}, {L"A1", 0}, {L"B", 7}}), saved);
  for (cProfile* profile : {all[0], all[2], all[3]}) static_cast<cTaskSettings*>(profile->cfg.settings.get())->flag = 9;
  RestoreProfileTreeTaskSettingsFlags(root_, saved);
  EXPECT_EQ(5u, FlagOf(*all[0]));
  EXPECT_EQ(0u, FlagOf(*all[2]));
  EXPECT_EQ(7u, FlagOf(*all[3]));
  // Restoring must not create settings for a profile that had none.
  EXPECT_FALSE(all[1]->cfg.settings);
}

TEST_F(ProfileTreeTest, ANewProfileGetsTheFlagItsSettingsTypeStartsWith) {
  std::vector<cProfile*> all = Profiles(root_);
  GiveTaskSettings(*all[1], 5);
  GiveTaskSettings(*all[3], 6);
  ProfileFlagMap saved{{L"A", 3}};
  RestoreProfileTreeTaskSettingsFlags(root_, saved);
  EXPECT_EQ(3u, FlagOf(*all[1]));
  // B is not in the map, so its 6 gives way to 1, the flag of a newly created record of its
  // settings type.
  EXPECT_EQ(1u, FlagOf(*all[3]));
}

TEST_F(ProfileTreeTest, ANewProfileWhoseSettingsTypeCannotBeMadeGetsZero) {
  std::vector<cProfile*> all = Profiles(root_);
  GiveTaskSettings(*all[3], 6);
  // B is again without an entry, but now no fresh record can be made to read the starting flag
  // from. The result is 0, not the old 6.
  framework_.control().Fail(kCreate, velda::Code(0x80000041u));
  RestoreProfileTreeTaskSettingsFlags(root_, ProfileFlagMap{});
  EXPECT_EQ(0u, FlagOf(*all[3]));
}

// A chain of profiles, each the only child of the one before, deeper than
// the walkers go.
class DeepTreeTest : public ProfileTreeTest {
 protected:
  // Three levels past the bound, so that several profiles lie beyond it and not just the first.
  static constexpr uint32_t kLevels = kMaxProfileTreeDepth + 3;  // below the root
  // Does not call the base SetUp, so root_ stays empty and the tests work on deep_. The root gets
  // no task settings, which the count of saved flags relies on.
  void SetUp() override {
    deep_.cfg.contentMask = 0;
    cProfileEx* at = &deep_;
    chain_.push_back(at);
    for (uint32_t i = 1; i <= kLevels; ++i) {
      at = &AddChild(*at, (L"P" + std::to_wstring(i)).c_str(), 0);
      GiveTaskSettings(*at, 7);
      chain_.push_back(at);
    }
    // Drops lines written while the chain was built, so the counts cover the walkers alone.
    framework_.control().ClearTraceLines();
  }
  size_t TooDeepTraces(const char* walker) {
    const std::string text =
        std::string("CON\t[") + walker + "] Profiles nested deeper than 64 levels are left as they are";
    size_t n = 0;
    for (const auto& line : framework_.control().TraceLines()) n += line.level == 300 && line.text == text;
    return n;
  }
  cProfileEx deep_;
  std::vector<cProfileEx*> chain_;  // deep_ and every profile below it, by depth
};

TEST_F(DeepTreeTest, EveryWalkerStopsAtItsDepthBoundAndSaysSoOnce) {
  UpdateProfileTreeFlags(deep_, 0x20, 0);
  ClearProfileTreePolicyMasks(deep_);
  // The bound itself is still walked. Past it the mask stays 0 and the locked word stays 0xF0, so
  // a tree that is too deep is changed in its upper part and not refused as a whole.
  for (uint32_t depth = 0; depth <= kLevels; ++depth) {
    const bool walked = depth <= kMaxProfileTreeDepth;
    EXPECT_EQ(walked ? 0x20u : 0u, chain_[depth]->cfg.contentMask) << depth;
    if (depth > 0)
      EXPECT_EQ(walked ? 0u : 0xF0u, static_cast<cTaskSettings*>(chain_[depth]->cfg.settings.get())->LockedFields[0])
          << depth;
  }
  ProfileFlagMap flags;
  SaveProfileTreeTaskSettingsFlags(deep_, flags);
  // One entry for each depth from 1 to the bound. The names P1, P2 and so on differ, so none of
  // them share an entry.
  EXPECT_EQ(kMaxProfileTreeDepth, flags.size());  // the root has no task settings
  flags.clear();
  RestoreProfileTreeTaskSettingsFlags(deep_, flags);
  // With an empty map, profiles within reach would get their starting flag; the deepest keeps its
  // 7 because the walk ends before it.
  EXPECT_EQ(7u, FlagOf(*chain_[kLevels]));
  for (const char* walker : {"UpdateProfileTreeFlags", "ClearProfileTreePolicyMasks",
                             "SaveProfileTreeTaskSettingsFlags", "RestoreProfileTreeTaskSettingsFlags"})
    EXPECT_EQ(1u, TooDeepTraces(walker)) << walker;
}

TEST_F(DeepTreeTest, ANodeTreeIsCopiedDownToTheBound) {
  cCfgEx node;
  cCfgEx* at = &node;
  for (uint32_t i = 0; i < kLevels; ++i) at = at->children.push_back();
  cProfileEx profile;
  ProfileExFromCfgEx(profile, node);
  uint32_t depth = 0;
  // Counts the levels below the root by following first children. The copy at the bound has no
  // children although its node has one, so the depth equals the bound and not kLevels.
  for (const cProfileEx* p = &profile; !p->profiles.list.empty(); p = p->profiles.list[0].get()) ++depth;
  EXPECT_EQ(kMaxProfileTreeDepth, depth);
  EXPECT_EQ(1u, TooDeepTraces("ProfileExFromCfgEx"));
}

}  // namespace
}  // namespace qvr::test
