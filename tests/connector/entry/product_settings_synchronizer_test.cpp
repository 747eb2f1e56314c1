// The product settings synchronizer against the simulated product: the
// section list with the remembered names, reads and writes through the
// product link, the "Hips" skip, the cache of the profiles with issues, and
// what a write hands back.
#include "connector/entry/product_settings_synchronizer.h"

#include <gtest/gtest.h>

#include "common/fixed_roots.h"
#include "common/owner.h"
#include "common/params_dump.h"
#include "common/records/profile_records.h"
#include "common/sdk_ptr.h"
#include "tests/connector/entry/settings_link_fixture.h"
#include "tests/support/calls_failed_in_turn.h"
#include "tests/support/sdk_test_util.h"
#include "tests/support/vtable_slot.h"

namespace qvr::test {
namespace {

// Renders a section as text so that tests can compare two sections by content. The params are
// wrapped in a ParamsValue first because ParamsToText takes a value, not bare params.
std::wstring Dump(ZQPAR::Params* params) {
  SdkPtr<ZQPAR::ParamsValue> top;
  ZQPAR::CreateValue(params, top.Receive());
  return ParamsToText(L"", L"", top.get(), true);
}

// Copies the names out and then frees the array, so the caller must not touch the array
// afterwards. An array of null and 0 gives an empty list.
std::vector<std::wstring> Names(ZQSTD::TYWSTRARR& array) {
  std::vector<std::wstring> names(array.items, array.items + array.count);
  ZQSTD_FreeArrayWSTR(&array);
  return names;
}

// Builds a section from the integers first and the texts after them, each list in the order given.
// Expected sections are built the same way, so their dumps can be compared directly with the dumps
// of what the synchronizer returns.
Ref<ZQPAR::Params> WithValues(std::initializer_list<std::pair<const wchar_t*, long>> ints,
                              std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> texts = {}) {
  Ref<ZQPAR::Params> params = NewParams();
  for (const auto& value : ints) {
    Ref<ZQPAR::IntValue> v;
    ZQPAR::CreateValue(value.second, v.out());
    params->AddValue(value.first, v.get());
  }
  for (const auto& value : texts) {
    Ref<ZQPAR::StringValue> v;
    ZQPAR::CreateValue(value.second, v.out());
    params->AddValue(value.first, v.get());
  }
  return params;
}

// Gives each test a new synchronizer without a link. A test calls Start only when it needs the
// product, so what happens with and without a link can be checked in one test.
class ProductSettings : public SettingsLinkTest {
 public:
  void SetUp() override {
    SettingsLinkTest::SetUp();
    sync_ = new CProductSettingsSynchronizerImpl();
  }
  // Release has to return 0, so a reference left over from the test fails here. The synchronizer
  // goes before the base teardown because it holds a plain pointer to the link. The direct base
  // has no TearDown of its own, so calling ProductLinkTest skips nothing.
  void TearDown() override {
    EXPECT_EQ(0, sync_->Release());
    ProductLinkTest::TearDown();
  }
  // Lends the link to the synchronizer: link_ stays the owner and has to outlive each call made
  // through m_pConnector.
  void Start() {
    StartLink();
    sync_->m_pConnector = link_.get();
  }
  // Tests make their calls through the interface the agent uses, and turn to sync_ only for
  // members outside that interface.
  ZQCONN::SettingsSynchronizer* Agent() { return sync_; }
  std::vector<std::wstring> List() {
    ZQSTD::TYWSTRARR array{nullptr, 0};
    Agent()->GetSectionsList(array);
    return Names(array);
  }

  CProductSettingsSynchronizerImpl* sync_ = nullptr;
};

constexpr velda::result_t kRefused = velda::Code(0x8000004Bu);
// A marker address that is only compared and must not be dereferenced. It tells an out-value that
// was left alone from one that was set to null, which a null start value could not do.
ZQPAR::Params* const kUntouched = reinterpret_cast<ZQPAR::Params*>(0x5A5A5A5A);
// The order counts, since the tests compare whole vectors with the list that GetSectionsList
// returns.
const std::vector<std::wstring> kFixed = {L"Product", L"Protection", L"Ulvaris", L"ProcMon", L"TrafficMonitor"};

TEST_F(ProductSettings, TheListNeedsNoLinkAndNamesEachUnknownSectionOnce) {
  EXPECT_EQ(kFixed, List());
  Start();
  // The same name is written twice. The second round must not list X again, which the comparison
  // at the end of the test shows.
  for (int i = 0; i < 2; ++i) {
    Ref<ZQPAR::Params> input = WithValues({{L"a", 1}});
    const std::wstring before = Dump(input.get());
    Ref<ZQPAR::Params> out;
    Agent()->PutSection(L"X", input.get(), out.out());
    // Nothing was taken: the whole input comes back, as a copy.
    ASSERT_TRUE(out);
    EXPECT_NE(input.get(), out.get());
    EXPECT_EQ(before, Dump(out.get()));
  }
  // Listed after the fixed names, even one that equals one of them.
  Ref<ZQPAR::Params> out;
  Agent()->PutSection(L"ProcMon", WithValues({{L"a", 1}}).get(), out.out());
  // Five fixed names plus two unknown ones make seven entries, with ProcMon in them twice: unknown
  // names are checked for repeats among themselves, not against the fixed names.
  std::vector<std::wstring> expected = kFixed;
  expected.push_back(L"X");
  expected.push_back(L"ProcMon");
  EXPECT_EQ(expected, List());
  // Unknown sections are only remembered. None of the three writes reached the product's write
  // call.
  EXPECT_EQ(0u, control_->CallCount("tm.3"));
}

TEST_F(ProductSettings, TheUnknownSectionsStopGrowingAtTheirBound) {
  Start();
  const size_t bound = CProductSettingsSynchronizerImpl::kMaxUnknownSections;
  // Goes two names past the bound. With a bound of 1000, S0 to S999 are kept while S1000 and S1001
  // are turned away.
  for (size_t i = 0; i < bound + 2; ++i) sync_->AddUnknownSection((L"S" + std::to_wstring(i)).c_str());
  // A name that is already listed, offered while the list is full, must add neither an entry nor a
  // trace line.
  sync_->AddUnknownSection(L"S0");
  const std::vector<std::wstring> names = List();
  ASSERT_EQ(kFixed.size() + bound, names.size());
  EXPECT_EQ(L"S" + std::to_wstring(bound - 1), names.back());
  size_t traced = 0;
  for (const auto& line : control_->TraceLines())
    traced += line.text == "CON\tProduct::PutSection. 1000 unknown sections are listed: S1000 and later names are not";
  // Two names were turned away but one line is expected: the trace is written when the bound is
  // first hit, not for each name lost.
  EXPECT_EQ(1u, traced);
}

TEST_F(ProductSettings, AHipsWriteChangesNothingWithOrWithoutALink) {
  // The pass without a link comes first, because Start cannot be undone within the test.
  for (bool linked : {false, true}) {
    if (linked) Start();
    // Counted again in each pass, after Start, so that calls made while the link comes up are not
    // blamed on the write.
    const size_t calls = control_->CallCount("tm.2") + control_->CallCount("tm.3");
    Ref<ZQPAR::Params> input = WithValues({{L"name", 1}});
    const std::wstring before = Dump(input.get());
    ZQPAR::Params* out = kUntouched;
    // Without a link other known sections raise ZQSTDERR_NOT_INITIALIZED, so the skip has to come
    // before the link is looked at.
    EXPECT_FALSE(Catch([&] { Agent()->PutSection(L"Hips", input.get(), &out); }).thrown);
    EXPECT_EQ(kUntouched, out);
    EXPECT_EQ(before, Dump(input.get()));
    EXPECT_EQ(calls, control_->CallCount("tm.2") + control_->CallCount("tm.3"));
  }
  // The skipped section is not remembered as an unknown one either.
  EXPECT_EQ(kFixed, List());
}

TEST_F(ProductSettings, AProfileWithIssuesIsReadAsItsLastWriteGaveIt) {
  velda::testbed::ProductProfile firewall;
  firewall.name = firewall.type = L"Firewall";
  product_->SetProfile(firewall);
  Start();
  // "name" is a field of the record, "rule" is not.
  Ref<ZQPAR::Params> input = WithValues({{L"rule", 7}}, {{L"name", L"Firewall"}});
  // Taken before the write, so the later comparisons hold against what was sent even if the write
  // were to change its input.
  const std::wstring wrote = Dump(input.get());
  Ref<ZQPAR::Params> written;
  Agent()->PutSection(L"Firewall", input.get(), written.out());
  // The record took "name", so only "rule" comes back.
  EXPECT_EQ(Dump(WithValues({{L"rule", 7}}).get()), Dump(written.get()));
  // Counted after the write, so reads of the product that the write itself makes do not disturb
  // the check that both later reads come from the cache.
  const size_t reads = control_->CallCount("tm.2");
  Ref<ZQPAR::Params> first, second;
  Agent()->GetSection(L"Firewall", 0, first.out());
  Agent()->GetSection(L"Firewall", 0, second.out());
  ASSERT_TRUE(first && second);
  // Each read has to hand out an object of its own. If the cached one were shared, a caller
  // changing its section would change what later reads return.
  EXPECT_NE(first.get(), second.get());
  EXPECT_NE(written.get(), first.get());
  EXPECT_NE(input.get(), first.get());
  // What the agent wrote, not what no field of the product took.
  EXPECT_EQ(wrote, Dump(first.get()));
  EXPECT_EQ(wrote, Dump(second.get()));
  EXPECT_EQ(reads, control_->CallCount("tm.2"));
  // Names are compared exactly: this one goes to the product, which has no
  // such profile, so the out-value stays as it was.
  ZQPAR::Params* other = kUntouched;
  Agent()->GetSection(L"firewall", 0, &other);
  EXPECT_EQ(kUntouched, other);
  EXPECT_EQ(reads + 1, control_->CallCount("tm.2"));
  // The cache outlives integration stop; deleting a section leaves it.
  EXPECT_TRUE(Agent()->DeleteSection(L"Firewall"));
  // With the link gone the product cannot answer, so a successful read can only come from the
  // cache.
  sync_->m_pConnector = nullptr;
  Ref<ZQPAR::Params> third;
  Agent()->GetSection(L"Firewall", 0, third.out());
  ASSERT_TRUE(third);
  EXPECT_EQ(wrote, Dump(third.get()));
}

TEST_F(ProductSettings, AKnownSectionsWriteReturnsWhatTheRecordDidNotTake) {
  product_->SetProfilePolicyMasks(L"Product");
  Start();
  // One field the record takes and one it does not, placed a level down, to show that leftovers
  // are collected inside nested params too.
  Ref<ZQPAR::Params> cfg = WithValues({{L"enabled", 1}, {L"bogus", 5}});
  Ref<ZQPAR::Params> input = WithValues({}, {{L"name", L"Product"}, {L"extra", L"x"}});
  Ref<ZQPAR::ParamsValue> cfgValue;
  ZQPAR::CreateValue(cfg.get(), cfgValue.out());
  input->AddValue(L"cfg", cfgValue.get());
  // Empty params hold nothing that could be left over, so "nothing" must be missing from the
  // returned section. That is why the expected section below does not have it.
  Ref<ZQPAR::Params> empty = NewParams();
  Ref<ZQPAR::ParamsValue> emptyValue;
  ZQPAR::CreateValue(empty.get(), emptyValue.out());
  input->AddValue(L"nothing", emptyValue.get());

  Ref<ZQPAR::Params> out;
  Agent()->PutSection(L"Product", input.get(), out.out());
  ASSERT_TRUE(out);
  // What is left: "name" and "enabled" were taken, while "extra" and "bogus" come back, "bogus"
  // still inside its "cfg".
  Ref<ZQPAR::Params> expected = WithValues({}, {{L"extra", L"x"}});
  Ref<ZQPAR::Params> expectedCfg = WithValues({{L"bogus", 5}});
  Ref<ZQPAR::ParamsValue> expectedCfgValue;
  ZQPAR::CreateValue(expectedCfg.get(), expectedCfgValue.out());
  expected->AddValue(L"cfg", expectedCfgValue.get());
  EXPECT_EQ(Dump(expected.get()), Dump(out.get()));

  std::vector<velda::testbed::ProfileWrite> writes;
  for (const auto& write : product_->ProfileWrites())
    if (write.slot == 3) writes.push_back(write);
  // Stops the test here on a wrong count, since the checks below index the first write.
  ASSERT_EQ(1u, writes.size());
  EXPECT_EQ(L"Product", writes[0].name);
  EXPECT_EQ(cProfile::eSerId, writes[0].serid);
  EXPECT_EQ(0x1000000u, writes[0].flags);
  EXPECT_EQ(0xB7u | 0x20u, writes[0].contentMask);
  EXPECT_TRUE(writes[0].policyMasksClear);
  EXPECT_EQ(kFixed, List());
}

TEST_F(ProductSettings, AFailedApplyRaises1199AndKeepsTheCache) {
  velda::testbed::ProductProfile firewall;
  firewall.name = firewall.type = L"Firewall";
  product_->SetProfile(firewall);
  Start();
  Ref<ZQPAR::Params> first;
  // Fills the cache with rule 1. "rule" is no field of the record, so the returned section equals
  // the one written and can stand for it in the last comparison.
  Agent()->PutSection(L"Firewall", WithValues({{L"rule", 1}}).get(), first.out());
  ASSERT_TRUE(first);
  control_->Fail("tm.3", kRefused);
  // Drops the lines of the successful write, so the search below sees only what the refused write
  // traced.
  control_->ClearTraceLines();
  ZQPAR::Params* out = kUntouched;
  const auto e = Catch([&] { Agent()->PutSection(L"Firewall", WithValues({{L"rule", 2}}).get(), &out); });
  EXPECT_EQ(ZQSTDERR_SECTION_WRITE_FAILED, e.code);
  EXPECT_EQ(kUntouched, out);
  bool traced = false;
  for (const auto& line : control_->TraceLines())
    traced |= line.level == 300 &&
              line.text ==
                  "CON\t[CProductSettingsSynchronizerImpl::PutSection] failed. Section: Firewall, Error = "
                  "0x8000004b";
  EXPECT_TRUE(traced);
  Ref<ZQPAR::Params> read;
  Agent()->GetSection(L"Firewall", 0, read.out());
  ASSERT_TRUE(read);
  // Still rule 1, not 2: the cache may change only after the product has accepted the write, or
  // the agent would read back settings that were refused.
  EXPECT_EQ(Dump(first.get()), Dump(read.get()));
}

// The framework sizes the record's values for the converter: when it cannot,
// the section is not converted whole and the agent gets an error, never a
// section with settings missing; the failed answer is not kept, so the next
// read is whole.
TEST_F(ProductSettings, AFailedConversionRaises1182AndTheNextReadIsWhole) {
  Start();
  // Set after Start, so the link comes up undisturbed and the fault meets the conversion alone.
  control_->Fail("func.1.e8e0394c", kRefused, 0, -1);
  control_->ClearTraceLines();
  ZQPAR::Params* out = kUntouched;
  EXPECT_EQ(ZQSTDERR_OPERATION_FAILED, Catch([&] { Agent()->GetSection(L"Protection", 0, &out); }).code);
  EXPECT_EQ(kUntouched, out);
  bool traced = false;
  // The converter's answer to a value it cannot size.
  for (const auto& line : control_->TraceLines())
    traced |= line.level == 300 && line.text ==
                                       "CON\t[CProductSettingsSynchronizerImpl::GetSection] failed. Section: "
                                       "Protection, Error = 0x80000046";
  EXPECT_TRUE(traced);
  control_->ClearFaults();
  Ref<ZQPAR::Params> read;
  EXPECT_FALSE(Catch([&] { Agent()->GetSection(L"Protection", 0, read.out()); }).thrown);
  ASSERT_TRUE(read);
  // A read that succeeds could still lack its nested settings, so the presence of "cfg" is checked
  // as well.
  EXPECT_NE(std::wstring::npos, Dump(read.get()).find(L"cfg")) << Dump(read.get());
}

// The product copies the profile's names into the record through the
// framework's text import, which grows the text on the framework heap.
// Whichever fails, or answers success without copying, the section is read
// whole or not at all: never with its type or name emptied.
TEST_F(ProductSettings, AProfileTheProductCannotCopyWholeLeavesTheOutValue) {
  Start();
  // Leaves only the calls of the one healthy read below in the record, and these are the calls
  // that are then failed in turn.
  control_->ClearCalls();
  Ref<ZQPAR::Params> whole;
  Agent()->GetSection(L"Protection", 0, whole.out());
  ASSERT_TRUE(whole);
  const std::vector<int> none = FailCallsInTurn(
      *control_, control_->Calls(),
      {{"func.38.0a02700b", velda::kErrOutOfMemory},
       {"func.38.0a02700b", velda::kOk},
       {"sys.53", velda::kErrOutOfMemory}},
      [&](const CallFault& fault, int n) {
        ZQPAR::Params* out = kUntouched;
        EXPECT_FALSE(Catch([&] { Agent()->GetSection(L"Protection", 0, &out); }).thrown) << fault.op << " #" << n;
        // True reports that this fault left the section unread. Otherwise a section was returned,
        // and it has to match the healthy read in full.
        if (out == kUntouched) return true;
        const Ref<ZQPAR::Params> read(out);
        EXPECT_EQ(Dump(whole.get()), Dump(read.get())) << fault.op << " #" << n << " answering " << fault.answer;
        return false;
      });
  // A count of zero would mean that a fault never stopped a read, and the test would then have
  // proved nothing about it.
  for (int count : none) EXPECT_GT(count, 0);
}

TEST_F(ProductSettings, WithoutALinkReadsAndWritesRaise1185AndLeaveTheOutValue) {
  ZQPAR::Params* out = kUntouched;
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, Catch([&] { Agent()->GetSection(L"Product", 0, &out); }).code);
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, Catch([&] {
                                        Agent()->PutSection(L"Product", WithValues({{L"a", 1}}).get(), &out);
                                      }).code);
  // A profile with issues without a cache entry needs the product too.
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, Catch([&] { Agent()->GetSection(L"SW2U", 0, &out); }).code);
  EXPECT_EQ(kUntouched, out);
  // There is still no link here, yet the answer is about the argument: a null input is rejected
  // before the link is checked.
  EXPECT_EQ(ZQSTDERR_INVALID_ARGUMENT, Catch([&] { Agent()->PutSection(L"Product", nullptr, &out); }).code);
}

// Calls by position in the virtual table, as a separately built agent does. Adding or moving a
// virtual method ahead of these four shifts the slots and breaks such callers, even though
// everything still compiles.
TEST_F(ProductSettings, TheOperationsSitAtTheAgentsSlots) {
  ZQSTD::TYWSTRARR array{nullptr, 0};
  CallSlot<void>(Agent(), 8, &array);
  EXPECT_EQ(kFixed, Names(array));
  ZQPAR::Params* out = kUntouched;
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, Catch([&] { CallSlot<void>(Agent(), 9, L"Product", 0L, &out); }).code);
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, Catch([&] {
                                        CallSlot<void>(Agent(), 10, L"Product", WithValues({{L"a", 1}}).get(), &out);
                                      }).code);
  EXPECT_EQ(kUntouched, out);
  // Deleting succeeds without a link, unlike reading and writing.
  EXPECT_TRUE(CallSlot<bool>(Agent(), 11, L"Product"));
}

// The dump's labels are the section names the agent sends: one that climbs
// out of the debug folder is written inside it.
TEST_F(ProductSettings, ASectionNameNeverMovesTheDebugDump) {
  Start();
  const std::wstring root = qvr::FixedFolder(L"c:\\");
  const std::wstring logs = qvr::FixedFolder(L"c:\\.log");
  const std::wstring folder = qvr::FixedFolder(L"c:\\.log\\.tasks");
  // The root may exist already, but the two folders below it must be new, so that the files
  // counted later are from this test. They are made one by one because CreateDirectoryW creates
  // only the last part of a path.
  ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(CreateDirectoryW(logs.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  Ref<ZQPAR::Params> out;
  Agent()->PutSection(L"..\\..\\up", WithValues({{L"a", 1}}).get(), out.out());
  std::vector<std::wstring> files;
  WIN32_FIND_DATAW data;
  if (const qvr::UniqueFindHandle find{FindFirstFileW((folder + L"\\*").c_str(), &data)}) {
    do {
      // Leaves out the "." and ".." entries, which FindFirstFileW lists as directories.
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) files.push_back(data.cFileName);
    } while (FindNextFileW(find.get(), &data));
  }
  ASSERT_EQ(1u, files.size());
  EXPECT_NE(std::wstring::npos, files[0].find(L".._.._up.put_section.zqt")) << files[0];
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(qvr::FixedFolder(L"c:\\up").c_str()));
  // Cleans up from the inside out, since RemoveDirectoryW fails on a folder that is not empty.
  for (const std::wstring& file : files) DeleteFileW((folder + L"\\" + file).c_str());
  RemoveDirectoryW(folder.c_str());
  RemoveDirectoryW(logs.c_str());
  RemoveDirectoryW(root.c_str());
}

}  // namespace
}  // namespace qvr::test
