// The policy settings synchronizer against the simulated product's policy:
// the modifier's query rules, the section list in the product's order,
// reads and writes of policy nodes, the cache of the profiles with issues
// and its erasure, the GNX proxy and custom-category sections, and refused
// deletions.
#include "connector/entry/policy_settings_synchronizer.h"

#include <gtest/gtest.h>

#include "common/converter_reading.h"
#include "common/params_dump.h"
#include "common/records/profile_records.h"
#include "common/sdk_ptr.h"
#include "tests/connector/entry/settings_link_fixture.h"
#include "tests/support/calls_failed_in_turn.h"
#include "tests/support/sdk_test_util.h"

namespace qvr::test {
namespace {

// Drives the policy settings synchronizer through the agent's interface and watches both ends:
// what the agent gets back, and which reads and writes reach the simulated product. Sections
// travel as nested Params, built by small helpers and compared as text through Dump. A fake
// category cache lets caching and merging fail separately from the product. A test may first
// change the simulated policy; Start() must then come before any operation that needs the link.
// Injected failures use kRefused, and call counts tell an answer from the cache from one the
// product gave.
constexpr velda::result_t kRefused = velda::Code(0x8000004Bu);
// Compared only, never dereferenced. Unlike null, it also exposes a failed call that cleared the
// out-value.
ZQPAR::Params* const kUntouched = reinterpret_cast<ZQPAR::Params*>(0x5A5A5A5A);

// Wraps the section in a value because ParamsToText works on values. The text is searched for
// entries such as "bogus = (long)4", and two sections count as equal when their texts are.
std::wstring Dump(ZQPAR::Params* params) {
  SdkPtr<ZQPAR::ParamsValue> top;
  ZQPAR::CreateValue(params, top.Receive());
  return ParamsToText(L"", L"", top.get(), true);
}

void AddInt(ZQPAR::Params* params, const wchar_t* name, long value) {
  Ref<ZQPAR::IntValue> v;
  ZQPAR::CreateValue(value, v.out());
  params->SetValue(name, v.get());
}

void AddParams(ZQPAR::Params* params, const wchar_t* name, ZQPAR::Params* sub) {
  Ref<ZQPAR::ParamsValue> v;
  ZQPAR::CreateValue(sub, v.out());
  params->SetValue(name, v.get());
}

// {"ZQPRSS_Val": {<name>: <value>}}
Ref<ZQPAR::Params> PolicyWith(const wchar_t* name, long value) {
  Ref<ZQPAR::Params> content = NewParams();
  AddInt(content.get(), name, value);
  Ref<ZQPAR::Params> section = NewParams();
  AddParams(section.get(), L"ZQPRSS_Val", content.get());
  return section;
}

// A category cache of the test's own: what was cached is what is read back.
class FakeCategories : public PolicyCategoryCache {
 public:
  // Counts the attempt even when it is told to fail. The clone makes kept independent of the
  // caller's section, which may be changed or released afterwards.
  bool CacheYvCustomCategories(ZQPAR::Params* section) override {
    ++caches;
    if (!cacheOk) return false;
    section->Clone(kept.out());
    return true;
  }
  // Answers false until something has been cached, then hands out a new clone each time, so a
  // reader cannot alter what is kept.
  bool SerializeYvCustomCategories(ZQPAR::Params** out) override {
    if (!kept) return false;
    kept->Clone(out);
    return true;
  }
  // Records the type of the node it was given and leaves the node as it is, so the shape written
  // afterwards is the one the synchronizer built.
  bool UpdateCustomCategories(cCfgEx& node) override {
    ++merges;
    merged = node.type.c_str();
    return mergeOk;
  }
  bool cacheOk = true;
  bool mergeOk = true;
  int caches = 0;
  int merges = 0;
  std::wstring merged;
  Ref<ZQPAR::Params> kept;
};

class PolicySettings : public SettingsLinkTest {
 public:
  void SetUp() override {
    SettingsLinkTest::SetUp();
    sync_ = new CPolicySettingsSynchronizerImpl();
    // The synchronizer gets a bare pointer. categories_ is a member of the fixture and so outlives
    // sync_, which is released in TearDown.
    sync_->SetCategoryCache(&categories_);
  }
  void TearDown() override {
    EXPECT_EQ(0, sync_->Release());
    ProductLinkTest::TearDown();
  }
  // Kept out of SetUp so that a test can change the policy before the link starts, or go without a
  // link.
  void Start() {
    StartLink();
    sync_->m_pConnector = link_.get();
  }
  ZQCONN::SettingsSynchronizer* Agent() { return sync_; }
  // The names are copied before the array is freed. A std::wstring cannot be built from null, so a
  // child without a name must still arrive as a real string.
  std::vector<std::wstring> List() {
    ZQSTD::TYWSTRARR array{nullptr, 0};
    Agent()->GetSectionsList(array);
    std::vector<std::wstring> names(array.items, array.items + array.count);
    ZQSTD_FreeArrayWSTR(&array);
    return names;
  }
  // Leaves out profile writes made through other slots, so the counts in the tests cover slot 3
  // alone.
  std::vector<velda::testbed::ProfileWrite> Writes() {
    std::vector<velda::testbed::ProfileWrite> writes;
    for (const auto& write : product_->ProfileWrites())
      if (write.slot == 3) writes.push_back(write);
    return writes;
  }

  FakeCategories categories_;
  CPolicySettingsSynchronizerImpl* sync_ = nullptr;
};

TEST_F(PolicySettings, TheModifierAnswersOnlyForItself) {
  void* out = nullptr;
  EXPECT_TRUE(sync_->QueryInterface("ZQCONN::SettingsModifier", &out));
  EXPECT_EQ(static_cast<void*>(&sync_->Modifier()), out);
  EXPECT_TRUE(sync_->Modifier().QueryInterface("ZQSTD::ZQBaseQI", &out));
  EXPECT_EQ(static_cast<void*>(&sync_->Modifier()), out);
  out = reinterpret_cast<void*>(1);
  EXPECT_FALSE(sync_->Modifier().QueryInterface("ZQCONN::SettingsSynchronizer", &out));
  EXPECT_EQ(nullptr, out);
  // Two queries took two references on top of the first one, so these five releases are more than
  // enough to reach 0. The sixth must still answer 0 and not go below it.
  for (int i = 0; i < 5; ++i) sync_->Modifier().Release();
  EXPECT_EQ(0, sync_->Modifier().Release());
}

TEST_F(PolicySettings, EveryOperationNeedsTheLink) {
  ZQPAR::Params* out = kUntouched;
  ZQSTD::TYWSTRARR array{nullptr, 0};
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, Catch([&] { Agent()->GetSectionsList(array); }).code);
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, Catch([&] { Agent()->GetSection(L"SW2U", 0, &out); }).code);
  // A real section is passed because a null one would be refused as an invalid argument before the
  // link is looked at.
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED,
            Catch([&] { Agent()->PutSection(L"SW2U", PolicyWith(L"a", 1).get(), &out); }).code);
  // Without a link a delete raises an error, whereas a delete the product refuses answers false.
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, Catch([&] { Agent()->DeleteSection(L"SW2U"); }).code);
  EXPECT_EQ(kUntouched, out);
  EXPECT_EQ(nullptr, array.items);
}

TEST_F(PolicySettings, TheListFollowsThePolicysChildrenWithUnnamedOnesEmpty) {
  // An unnamed child keeps its place in the list, here the fourth, so the entries still match the
  // policy's children one to one.
  product_->SetPolicyNode(L"mc_tm", L"", nullptr);
  Start();
  EXPECT_EQ((std::vector<std::wstring>{L"Ulvaris", L"EntAppControl", L"SW2U", L""}), List());
  control_->Fail("tm.2", kRefused);
  ZQSTD::TYWSTRARR array{nullptr, 0};
  EXPECT_EQ(ZQSTDERR_PRODUCT_UNAVAILABLE, Catch([&] { Agent()->GetSectionsList(array); }).code);
  EXPECT_EQ(nullptr, array.items);
}

TEST_F(PolicySettings, AProfileWithIssuesIsCachedUntilItsSectionIsDeleted) {
  Start();
  // What the agent writes is what it read, changed.
  Ref<ZQPAR::Params> input;
  Agent()->GetSection(L"SW2U", 0, input.out());
  ASSERT_TRUE(input);
  Ref<ZQPAR::Params> content;
  // content is the live part inside input and not a copy: the value added to it next is written
  // along with input.
  ASSERT_TRUE(GetOrCreateSubParams(content.out(), L"ZQPRSS_Val", input.get(), false));
  AddInt(content.get(), L"bogus", 4);
  // Taken before the write, to be compared with what the cache gives back later.
  const std::wstring wrote = Dump(input.get());
  Ref<ZQPAR::Params> written;
  Agent()->PutSection(L"SW2U", input.get(), written.out());
  ASSERT_TRUE(written);
  auto writes = Writes();
  ASSERT_EQ(1u, writes.size());
  EXPECT_EQ(cCfgEx::eSerId, writes[0].serid);
  EXPECT_EQ(L"", writes[0].name);
  EXPECT_EQ(9u, writes[0].contentMask);
  EXPECT_EQ(L"sw2u/SW2U", writes[0].shape);
  // What no field took comes back.
  EXPECT_NE(std::wstring::npos, Dump(written.get()).find(L"bogus = (long)4"));

  // Counted only now, because the calls above may have read from the product too. An unchanged
  // count after the next read proves that the answer came from the cache.
  const size_t reads = control_->CallCount("tm.2");
  Ref<ZQPAR::Params> cached;
  Agent()->GetSection(L"SW2U", 0, cached.out());
  ASSERT_TRUE(cached);
  // What the agent wrote, every field, not what the conversion left over.
  EXPECT_EQ(wrote, Dump(cached.get()));
  EXPECT_EQ(reads, control_->CallCount("tm.2"));

  EXPECT_TRUE(Agent()->DeleteSection(L"SW2U"));
  writes = Writes();
  ASSERT_EQ(2u, writes.size());
  // A delete reaches the product as another write for the same node type, with a different content
  // mask and no name after the slash.
  EXPECT_EQ(0x200008u, writes[1].contentMask);
  EXPECT_EQ(L"sw2u/", writes[1].shape);
  // The product has no "sw2u" node now, and is asked.
  ZQPAR::Params* out = kUntouched;
  EXPECT_EQ(ZQSTDERR_OBJECT_NOT_FOUND, Catch([&] { Agent()->GetSection(L"SW2U", 0, &out); }).code);
  EXPECT_EQ(kUntouched, out);
  // One read for the delete and the failed get together: the erased cache entry no longer answers
  // for the product.
  EXPECT_EQ(reads + 1, control_->CallCount("tm.2"));
}

TEST_F(PolicySettings, ANodeReadBecomesTheAgentsPolicyForm) {
  Start();
  Ref<ZQPAR::Params> read;
  Agent()->GetSection(L"Ulvaris", 0, read.out());
  ASSERT_TRUE(read);
  // The order of the two parts is compared as well, not just their presence.
  EXPECT_EQ((std::vector<std::wstring>{L"ZQPRSS_Val", L"ZQPRSS_Mnd"}), ValueNames(read.get()));
  EXPECT_NE(std::wstring::npos, Dump(read.get()).find(L"(string)Ulvaris"));
  // An unknown name reads the node of no type: the policy root.
  Ref<ZQPAR::Params> root;
  Agent()->GetSection(L"Unknown", 0, root.out());
  ASSERT_TRUE(root);
  EXPECT_NE(std::wstring::npos, Dump(root.get()).find(L"---nds (Params)"));
}

TEST_F(PolicySettings, TheGnxSectionNeedsAReadablePolicyEvenWhenCached) {
  Start();
  ZQPAR::Params* out = kUntouched;
  // Nothing cached: 1186.
  EXPECT_EQ(ZQSTDERR_OBJECT_NOT_FOUND, Catch([&] { Agent()->GetSection(L".ZQCONN_GNX_SECTION", 0, &out); }).code);
  control_->Fail("tm.2", kRefused);
  EXPECT_EQ(ZQSTDERR_OBJECT_NOT_FOUND, Catch([&] { Agent()->GetSection(L".ZQCONN_GNX_SECTION", 0, &out); }).code);
  product_->Kill();
  // After the kill and this watch pass the error changes from 1186 to product unavailable, so a
  // dead product is told apart from a read that merely failed.
  link_->RunWatchPass();
  EXPECT_EQ(ZQSTDERR_PRODUCT_UNAVAILABLE, Catch([&] { Agent()->GetSection(L".ZQCONN_GNX_SECTION", 0, &out); }).code);
  EXPECT_EQ(kUntouched, out);
}

TEST_F(PolicySettings, ACategoryWriteSucceedsWhenTheApplicationControlPolicyCannotBeRead) {
  Start();
  Ref<ZQPAR::Params> input = PolicyWith(L"unused", 1);
  // Put beside "ZQPRSS_Val" and not into it, which is why it must come back in the out-value
  // below.
  AddInt(input.get(), L"category", 7);
  control_->Fail("tm.2", kRefused);
  Ref<ZQPAR::Params> out;
  EXPECT_FALSE(Catch([&] { Agent()->PutSection(L".ZQCONN_APP_CUSTOM_CAT_SECTION", input.get(), out.out()); }).thrown);
  // One caching and no merge: the section is kept before the policy is read, so the failed read
  // costs the merge but not the categories.
  EXPECT_EQ(1, categories_.caches);
  EXPECT_EQ(0, categories_.merges);
  EXPECT_TRUE(Writes().empty());
  ASSERT_TRUE(out);
  // Everything outside "ZQPRSS_Val" comes back.
  EXPECT_NE(std::wstring::npos, Dump(out.get()).find(L"category = (long)7"));
  Ref<ZQPAR::Params> read;
  // Answered from what the fake kept, since nothing was written to the product.
  Agent()->GetSection(L".ZQCONN_APP_CUSTOM_CAT_SECTION", 0, read.out());
  ASSERT_TRUE(read);
  EXPECT_NE(std::wstring::npos, Dump(read.get()).find(L"category = (long)7"));
}

TEST_F(PolicySettings, CategoriesAreMergedIntoTheApplicationControlPolicyAndWrittenInItsContainer) {
  Start();
  Ref<ZQPAR::Params> out;
  Agent()->PutSection(L".ZQCONN_APP_CUSTOM_CAT_SECTION", PolicyWith(L"unused", 1).get(), out.out());
  EXPECT_EQ(1, categories_.merges);
  EXPECT_EQ(L"appctl", categories_.merged);
  const auto writes = Writes();
  ASSERT_EQ(1u, writes.size());
  // The changed node, type "appctl" and name "EntAppControl", is written inside its container and
  // not on its own.
  EXPECT_EQ(L"ZQPRSS_TASKS_POLICY/[appctl/EntAppControl]", writes[0].shape);
  // A refused merge writes nothing and raises nothing.
  categories_.mergeOk = false;
  EXPECT_FALSE(Catch([&] {
                 Agent()->PutSection(L".ZQCONN_APP_CUSTOM_CAT_SECTION", PolicyWith(L"u", 1).get(), out.out());
               }).thrown);
  // Still the single write of the first call.
  EXPECT_EQ(1u, Writes().size());
  // A category cache that cannot keep them: 1199, the out-value untouched.
  categories_.cacheOk = false;
  // A refused merge above passes silently, but failing to keep the categories is an error for the
  // agent.
  ZQPAR::Params* failed = kUntouched;
  EXPECT_EQ(
      ZQSTDERR_SECTION_WRITE_FAILED,
      Catch([&] { Agent()->PutSection(L".ZQCONN_APP_CUSTOM_CAT_SECTION", PolicyWith(L"u", 1).get(), &failed); }).code);
  EXPECT_EQ(kUntouched, failed);
}

TEST_F(PolicySettings, ARefusedWriteRaises1199AndARefusedDeleteAnswersFalse) {
  Start();
  control_->Fail("tm.3", kRefused);
  ZQPAR::Params* out = kUntouched;
  EXPECT_EQ(ZQSTDERR_SECTION_WRITE_FAILED,
            Catch([&] { Agent()->PutSection(L"Ulvaris", PolicyWith(L"a", 1).get(), &out); }).code);
  EXPECT_EQ(kUntouched, out);
  // Set again because a fault is used up by the call it fails, and the write above has spent the
  // first one.
  control_->Fail("tm.3", kRefused);
  bool deleted = true;
  EXPECT_FALSE(Catch([&] { deleted = Agent()->DeleteSection(L"Ulvaris"); }).thrown);
  EXPECT_FALSE(deleted);
  // The three nodes are still there, so the refused delete removed nothing.
  EXPECT_EQ(3u, product_->PolicyNodes().size());
}

// The framework fails a step of a node's read or write: the agent is told,
// and neither handed a part of the node, or the whole policy for it, nor is
// the product written the section as a node without its type.
TEST_F(PolicySettings, AFrameworkFailureInANodesReadOrWriteRaisesAndWritesNothing) {
  Start();
  Ref<ZQPAR::Params> section;
  // This first read supplies the section that the write row puts back; the second read below is
  // the one whose calls are counted.
  Agent()->GetSection(L"Ulvaris", 0, section.out());
  ASSERT_TRUE(section);
  // Where the read's conversion starts: after the product's answer.
  control_->ClearCalls();
  Ref<ZQPAR::Params> again;
  Agent()->GetSection(L"Ulvaris", 0, again.out());
  // Counts the "root.29" calls made before the product is asked. Used as the skip, it moves the
  // fault to the first such call after the answer: with two calls before, two are skipped and the
  // third fails.
  int descriptorsBeforeConversion = 0;
  for (const velda::testbed::CallRecord& call : control_->Calls()) {
    if (call.op == "tm.2") break;
    descriptorsBeforeConversion += call.op == "root.29";
  }
  struct Row {
    const char* label;
    bool write;
    const char* op;  // fails once, after `skip` calls
    int skip;
    long error;
  };
  const Row rows[] = {
      {"the node's type is not copied", false, "func.38.0a02700b", 0, ZQSTDERR_OPERATION_FAILED},
      {"the node's conversion stops", false, "root.29", descriptorsBeforeConversion, ZQSTDERR_OPERATION_FAILED},
      {"the node's type is not copied", true, "func.38.0a02700b", 0, ZQSTDERR_SECTION_WRITE_FAILED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.write ? "write: " : "read: ") + row.label);
    Ref<ZQPAR::Params> input;
    // Each row works on its own clone, so one row's write cannot influence the next.
    section->Clone(input.out());
    const size_t writes = Writes().size();
    ZQPAR::Params* out = nullptr;
    control_->Fail(row.op, kRefused, row.skip);
    const CaughtError caught = Catch([&] {
      if (row.write)
        Agent()->PutSection(L"Ulvaris", input.get(), &out);
      else
        Agent()->GetSection(L"Ulvaris", 0, &out);
    });
    // Drops a fault that was never reached, so that it cannot strike in a later row.
    control_->ClearFaults();
    EXPECT_EQ(row.error, caught.code);
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(writes, Writes().size());
  }
  // Nor is the product told to delete a node of no type.
  const size_t writes = Writes().size();
  control_->Fail("func.38.0a02700b", kRefused);
  // The same failed step raises an error in a read or a write, but a delete reports it by
  // answering false.
  EXPECT_FALSE(Agent()->DeleteSection(L"Ulvaris"));
  EXPECT_EQ(writes, Writes().size());
  EXPECT_EQ(3u, product_->PolicyNodes().size());
}

// Each allocation, text import and descriptor lookup of a node's read,
// failed in turn: the read answers the node whole or raises, never another
// node or a part of it.
TEST_F(PolicySettings, EveryFailedStepOfANodesReadGivesTheNodeOrAnError) {
  Start();
  control_->ClearCalls();
  Ref<ZQPAR::Params> clean;
  // The undisturbed read serves twice: its text is the expected result, and its recorded calls are
  // the list of steps to fail.
  Agent()->GetSection(L"Ulvaris", 0, clean.out());
  ASSERT_TRUE(clean);
  FailCallsInTurn(*control_, control_->Calls(),
                  {{"sys.53", kRefused}, {"func.38.0a02700b", kRefused}, {"root.29", kRefused}},
                  [&](const CallFault& fault, int n) {
                    ZQPAR::Params* out = nullptr;
                    // Both endings are accepted, but neither may be mixed: an error must leave out
                    // null, and an answer must match the clean read in full. The return value
                    // tells the helper which of the two it was.
                    if (Catch([&] { Agent()->GetSection(L"Ulvaris", 0, &out); }).thrown) {
                      EXPECT_EQ(nullptr, out) << fault.op << " #" << n;
                      return false;
                    }
                    const Ref<ZQPAR::Params> read(out);
                    EXPECT_EQ(Dump(clean.get()), Dump(read.get())) << fault.op << " #" << n;
                    return true;
                  });
}

TEST_F(PolicySettings, TheProductLinksCategoryCacheKeepsASectionWhenTheApplicationControlPolicyIsUnreadable) {
  // Takes the test's own cache away, so the categories read back at the end must have been kept by
  // the product link's.
  sync_->SetCategoryCache(nullptr);
  Start();
  Ref<ZQPAR::Params> input = PolicyWith(L"unused", 1);
  AddInt(input.get(), L"category", 7);
  control_->Fail("tm.2", kRefused);
  Ref<ZQPAR::Params> out;
  EXPECT_FALSE(Catch([&] { Agent()->PutSection(L".ZQCONN_APP_CUSTOM_CAT_SECTION", input.get(), out.out()); }).thrown);
  EXPECT_TRUE(Writes().empty());
  Ref<ZQPAR::Params> read;
  Agent()->GetSection(L".ZQCONN_APP_CUSTOM_CAT_SECTION", 0, read.out());
  ASSERT_TRUE(read);
  EXPECT_NE(std::wstring::npos, Dump(read.get()).find(L"category = (long)7"));
}

}  // namespace
}  // namespace qvr::test
