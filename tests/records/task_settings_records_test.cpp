// The HIPS, application-control and updater records: their defaults, the
// independent copies of the resource tree, their assignment rules, and the
// criteria and categories of the application-control policy.
#include <gtest/gtest.h>

#include <vector>

#include "common/records/app_control_records.h"
#include "common/records/firewall_records.h"
#include "common/records/hips_records.h"
#include "common/records/updater_records.h"
#include "tests/records/records_fixture.h"

namespace qvr::test {
namespace {

class TaskSettingsRecordsTest : public RecordsTest {};

// Turns a fixed array into a vector, so that one comparison covers its length and every element,
// and a failure prints both lists.
template <class T, size_t N>
std::vector<uint32_t> Words(const T (&words)[N]) {
  return std::vector<uint32_t>(std::begin(words), std::end(words));
}

TEST_F(TaskSettingsRecordsTest, FreshHipsSettingsHoldTheProductDefaults) {
  const CHipsSettings settings;
  EXPECT_EQ(32u, settings.resources.field3);
  EXPECT_EQ(0u, settings.resources.field1);
  EXPECT_EQ((std::vector<uint32_t>{1, 199407, 0, 1, 3, 0}), Words(settings.firewall.words));
  EXPECT_EQ((std::vector<uint32_t>{2, 2, 2, 50, 70, 15, 43200, 86400}), Words(settings.words9));
  EXPECT_EQ(0u, settings.field10);
  EXPECT_EQ((std::vector<uint32_t>{1, 30, 7}), Words(settings.words11));
  EXPECT_EQ(100, settings.field12);
  EXPECT_EQ(0, settings.field13);
  EXPECT_TRUE(settings.field7.empty());
  EXPECT_TRUE(settings.field14.empty());
  EXPECT_TRUE(settings.resources.children.empty());
  EXPECT_TRUE(settings.applications.children.empty());
  EXPECT_TRUE(settings.categorizer.field1.empty());
  // The updater's flag is 2 by default. The test of assignment across types below relies on this
  // difference to see that the flag was copied.
  EXPECT_EQ(1u, settings.flag);
  EXPECT_EQ(nullptr, settings.held.get());
}

TEST_F(TaskSettingsRecordsTest, FreshUpdaterAndApplicationControlSettingsHoldTheProductDefaults) {
  const cUpdaterSettings updater;
  EXPECT_EQ(2u, updater.flag) << "the updater's task settings flag is 2";
  EXPECT_EQ(80, updater.proxySettings.port);
  EXPECT_EQ(1u, updater.proxySettings.field1);
  EXPECT_EQ(1u, updater.proxySettings.field3);
  EXPECT_EQ(0u, updater.proxySettings.field8);
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 0}), Words(updater.words8));
  EXPECT_EQ((std::vector<uint32_t>{0, 0, 1, 0, 1}), Words(updater.words13));
  EXPECT_TRUE(updater.sources.empty());

  const cEntAppControlSettings appControl;
  EXPECT_EQ(1u, appControl.flag);
  EXPECT_TRUE(appControl.rules.empty());

  const cEntAppControlCriterion criterion;
  EXPECT_EQ(0u, criterion.exclusion);
  EXPECT_EQ(0u, criterion.kind);
  EXPECT_EQ(1u, criterion.mediaType);
  // The five marks are added up so that one comparison covers them: a single one set to 1 makes
  // the sum nonzero.
  EXPECT_EQ(0u, criterion.fileInfo.fileNameInUse + criterion.fileInfo.fileVersionInUse +
                    criterion.fileInfo.productNameInUse + criterion.fileInfo.productVersionInUse +
                    criterion.fileInfo.textValueInUse);

  const cEntAppControlPolicySettings policy;
  EXPECT_EQ(0u, policy.modificationCounter);
  EXPECT_TRUE(policy.customCategories.empty());
}

TEST_F(TaskSettingsRecordsTest, AThreeLevelResourceTreeCopiesIndependently) {
  // The block count is taken before the scope opens and compared after it closes, when the
  // destructors of all the trees have run; a node, text or held record left behind would show as a
  // higher count.
  const size_t before = HeapBlocks();
  {
    cResource root;
    root.field4.assign(L"root");
    // The returned pointer refers to an element inside the vector. No later push goes to the same
    // vector here, so child and grandChild stay usable while the tree is filled.
    cResource* child = root.children.push_back();
    ASSERT_NE(nullptr, child);
    child->field4.assign(L"child");
    cResource* grandChild = child->children.push_back();
    ASSERT_NE(nullptr, grandChild);
    grandChild->field4.assign(L"grandchild");
    grandChild->field2 = 3;
    cFWPort held;
    grandChild->held.assign(&held);
    {
      cResource copy(root);
      ASSERT_EQ(1u, copy.children.size());
      ASSERT_EQ(1u, copy.children[0].children.size());
      const cResource& copied = copy.children[0].children[0];
      EXPECT_EQ(L"grandchild", Text(copied.field4));
      EXPECT_EQ(3u, copied.field2);
      ASSERT_NE(nullptr, copied.held.get());
      // The copy needs a held record and a text buffer of its own. If the pointers were equal,
      // both trees would release the same block when they are destroyed.
      EXPECT_NE(grandChild->held.get(), copied.held.get());
      EXPECT_NE(grandChild->field4.m_buffer, copied.field4.m_buffer);

      cResource assigned;
      // Two children are put in first so that the assignment has to replace a longer list: the
      // size must drop from 2 to 1, where appending would give 3.
      assigned.children.push_back();
      assigned.children.push_back();
      assigned = copy;
      EXPECT_EQ(1u, assigned.children.size());
      EXPECT_EQ(L"grandchild", Text(assigned.children[0].children[0].field4));
    }
    // The copy and the assigned tree are gone by now, so this reads the source after their blocks
    // were released.
    EXPECT_EQ(L"grandchild", Text(root.children[0].children[0].field4)) << "the source survives the copy";
    EXPECT_NE(nullptr, root.children[0].children[0].held.get());
  }
  EXPECT_EQ(before, HeapBlocks());
}

TEST_F(TaskSettingsRecordsTest, TaskSettingsOfAnotherTypeGiveOnlyTheTaskPart) {
  cUpdaterSettings source;
  // LockedFields belongs to the part that task settings share, field5 to the updater alone. The
  // two values show which part an assignment reached.
  source.LockedFields[1] = 4;
  source.field5 = 99;
  CHipsSettings hips;
  // Set to 8 because the default is 2: both a copy of the whole record and a reset to defaults
  // would be noticed.
  hips.words9[0] = 8;
  // The second argument asks for an exact type match. The refusal must come before anything is
  // copied, so LockedFields[1] is still 0 afterwards.
  EXPECT_EQ(records::kErrOtherType, hips.Assign(&source, true, false));
  EXPECT_EQ(0u, hips.LockedFields[1]);
  // Without the exact match the shared task part is taken over: the lock value becomes 4 and the
  // flag changes from 1 to 2, while the HIPS words keep their 8.
  EXPECT_EQ(0, hips.Assign(&source, false, false));
  EXPECT_EQ(4u, hips.LockedFields[1]);
  EXPECT_EQ(2u, hips.flag);
  EXPECT_EQ(8u, hips.words9[0]);

  cEntAppControlSettings appControl;
  // The 4 arrives here at second hand: hips got it from the updater settings above.
  EXPECT_EQ(0, appControl.Assign(&hips, false, false));
  EXPECT_EQ(4u, appControl.LockedFields[1]);
  cUpdaterSettings updater;
  // Between two updater records the exact match holds, so the updater's own field5 comes across as
  // well.
  EXPECT_EQ(0, updater.Assign(&source, true, false));
  EXPECT_EQ(99u, updater.field5);

  cFirewallSettings firewall;
  // Firewall settings do not accept the task part of another type. The result differs from the one
  // above because an inexact assignment was allowed and still found nothing to take.
  EXPECT_EQ(records::kErrCannotAssign, firewall.Assign(&hips, false, false));
}

TEST_F(TaskSettingsRecordsTest, CriterionAssignmentCopiesEverythingButTheHeaderWord) {
  cEntAppControlCriterion source;
  // A fresh record's header word is 1, so the 5 would show if the assignment copied it.
  source.m_headerWord = 5;
  source.exclusion = 1;
  source.kind = 2;
  // Each text gets a different value, so one copied into the wrong member would be noticed.
  source.fileInfo.fileName.assign(L"a.exe");
  source.fileInfo.fileVersion.major = 3;
  source.fileInfo.productVersion.raw.assign(L"1.2");
  source.pathMask.assign(L"C:\\*");
  source.secondText.assign(L"second");
  source.identifier.assign(L"id");
  source.lastText.assign(L"last");
  cEntAppControlCriterion criterion;
  ASSERT_EQ(0, criterion.Assign(&source, true, false));
  EXPECT_EQ(1u, criterion.m_headerWord);
  EXPECT_EQ(1u, criterion.exclusion);
  EXPECT_EQ(L"a.exe", Text(criterion.fileInfo.fileName));
  EXPECT_EQ(3u, criterion.fileInfo.fileVersion.major);
  EXPECT_EQ(L"1.2", Text(criterion.fileInfo.productVersion.raw));
  EXPECT_EQ(L"C:\\*", Text(criterion.pathMask));
  EXPECT_EQ(L"second", Text(criterion.secondText));
  EXPECT_EQ(L"id", Text(criterion.identifier));
  EXPECT_EQ(L"last", Text(criterion.lastText));

  cEntAppCustomCategory category;
  // The name is set beforehand to show that neither refusal, inexact or exact, touches the
  // destination.
  category.name.assign(L"kept");
  EXPECT_EQ(records::kErrCannotAssign, category.Assign(&source, false, false));
  EXPECT_EQ(records::kErrOtherType, category.Assign(&source, true, false));
  EXPECT_EQ(L"kept", Text(category.name));
}

TEST_F(TaskSettingsRecordsTest, CategoryVectorsGrowToSixAndReleaseEveryCriterion) {
  const size_t before = HeapBlocks();
  {
    cVector<cEntAppCustomCategory> categories;
    for (int i = 0; i < 2; ++i) categories.push_back()->criteria.push_back()->pathMask.assign(L"*");
    // After this the vector holds two elements in a capacity of two, so the next push has no free
    // slot and must grow it.
    ASSERT_EQ(0, categories.reserve(2));
    EXPECT_EQ(2u, categories.capacity());
    cEntAppCustomCategory third;
    third.criteria.push_back()->identifier.assign(L"x");
    ASSERT_NE(nullptr, categories.push_back(&third));
    // Growth goes from 2 to 6, not to 3. The checks that follow read the new element and an old
    // one, since the nested criteria and their texts must survive the move to the larger storage.
    EXPECT_EQ(6u, categories.capacity());
    EXPECT_EQ(L"x", Text(categories[2].criteria[0].identifier));
    EXPECT_EQ(L"*", Text(categories[0].criteria[0].pathMask));
  }
  EXPECT_EQ(before, HeapBlocks());
}

}  // namespace
}  // namespace qvr::test
