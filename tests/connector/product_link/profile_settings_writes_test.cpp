// The product link's settings writes against the simulated product: which
// records become policy-node trees and which plain profiles, the write's
// flags and receiver, the answers without a Task Manager, and the local
// settings kept apart by the product services.
#include <gtest/gtest.h>

#include "common/records/framework_services.h"
#include "common/records/profile_records.h"
#include "common/records/task_records.h"
#include "testbed/agent/recording_notifier.h"
#include "tests/connector/product_link/product_link_fixture.h"

namespace qvr::test {
namespace {

constexpr uint32_t kWriteFlags = 0x1000000;
constexpr velda::result_t kNoTaskManager = velda::Code(0x800000D0u);
// Injected as the product's failure. Where an operation itself fails it must come back unchanged,
// and the traces then show it as 0x8000004b.
constexpr velda::result_t kRefused = velda::Code(0x8000004Bu);

class ProfileSettingsWrites : public ProductLinkTest {
 public:
  void SetUp() override {
    ProductLinkTest::SetUp();
    product_ = control_->Product();
  }
  // Kept out of SetUp so that a test can prepare the product first. Readiness is set before the
  // connector exists, so its first watch pass already sees it. Connected is checked only after one
  // pass has finished; checked earlier, the result would depend on timing.
  void Start(bool ready = true) {
    product_->SetReady(ready);
    link_ = std::make_unique<CProductConnector>();
    ASSERT_EQ(0, link_->InitProductConnector(&notifier_));
    ASSERT_TRUE(WaitFor([&] { return link_->WatchPasses() >= 1; }));
    ASSERT_EQ(ready, link_->Connected());
  }
  // The slot-3 writes the product saw.
  std::vector<velda::testbed::ProfileWrite> Writes() {
    std::vector<velda::testbed::ProfileWrite> writes;
    for (const auto& write : product_->ProfileWrites())
      if (write.slot == 3) writes.push_back(write);
    return writes;
  }
  // Compares whole lines, so a trace written twice, or with another code in it, changes the count.
  size_t TraceCount(const std::string& text) {
    size_t count = 0;
    for (const auto& line : control_->TraceLines())
      if (line.text == text) ++count;
    return count;
  }

  velda::testbed::ProductControl* product_ = nullptr;
  qvr::testbed::agent::RecordingNotifier notifier_;
};

cProfileEx& AddChild(cProfileEx& parent, const wchar_t* type, const wchar_t* name) {
  cSerObj<cProfileEx>* holder = parent.profiles.list.push_back();
  cSerializable* created = nullptr;
  // The record is asked for by cProfileEx's own id, which is what makes the cast below valid. The
  // returned reference lets the caller go on filling the child.
  EXPECT_EQ(0, qvr::records::CreateRecord(cProfileEx::eSerId, &created));
  holder->m_ptr = static_cast<cProfileEx*>(created);
  holder->m_ptr->type = type;
  holder->m_ptr->name = name;
  return *holder->m_ptr;
}

struct WriteCase {
  const wchar_t* name;
  int children;  // -1: a plain cProfile rather than a cProfileEx
  uint32_t serid;
  const wchar_t* shape;
};
// A cProfileEx goes out as a policy node if it has children or one of the names Firewall,
// VulnsScan2rt and HipsTask. So Scan is a cProfile on its own and a cCfgEx with two children,
// while a plain cProfile stays a profile even under the name Firewall.
const WriteCase kWriteCases[] = {
    {L"Firewall", 0, cCfgEx::eSerId, L"fw/Firewall"},
    {L"VulnsScan2rt", 0, cCfgEx::eSerId, L"fw/VulnsScan2rt"},
    {L"HipsTask", 0, cCfgEx::eSerId, L"fw/HipsTask"},
    {L"Scan", 0, cProfile::eSerId, L"fw/Scan"},
    // Names are compared exactly.
    {L"firewall", 0, cProfile::eSerId, L"fw/firewall"},
    {L"Scan", 2, cCfgEx::eSerId, L"fw/Scan[a/A,b/B]"},
    {L"Firewall", -1, cProfile::eSerId, L"fw/Firewall"},
};

class ApplyProfileSettingsCase : public ProfileSettingsWrites, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ApplyProfileSettingsCase, WritesATreeOrThreeLeavesAsPolicyNodesAndOtherLeavesAsProfiles) {
  const WriteCase& c = GetParam();
  Start();
  cLocalMobileSettings settings;
  settings.flag = 3;
  cProfileEx tree(0x100);
  cProfile plain(0x100);
  // The chosen record is filled through this reference, but children are added to tree itself,
  // since AddChild needs the child list of a cProfileEx. The 0x100 given to both constructors must
  // not show up in the write, because both mask fields are assigned below.
  cProfile& written = c.children < 0 ? plain : static_cast<cProfile&>(tree);
  written.type = L"fw";
  written.name = c.name;
  written.profileMask = 0x200;
  written.cfg.contentMask = 0x7;
  ASSERT_TRUE(written.cfg.settings.assign(&settings));
  if (c.children > 0) AddChild(tree, L"a", L"A");
  if (c.children > 1) AddChild(tree, L"b", L"B");

  EXPECT_EQ(0, link_->ApplyProfileSettings(&written, kWriteFlags));
  const auto writes = Writes();
  ASSERT_EQ(1u, writes.size());
  EXPECT_EQ(c.name, writes[0].name);
  EXPECT_EQ(c.serid, writes[0].serid);
  EXPECT_EQ(c.shape, writes[0].shape);
  EXPECT_EQ(kWriteFlags, writes[0].flags);
  EXPECT_EQ(link_->Receiver(), writes[0].requester);
  EXPECT_EQ(cLocalMobileSettings::eSerId, writes[0].settingsSerid);
  // A policy node carries the profile's own mask bits beside its content's.
  EXPECT_EQ(c.serid == cCfgEx::eSerId ? 0x207u : 0x7u, writes[0].contentMask);
}

INSTANTIATE_TEST_SUITE_P(Records, ApplyProfileSettingsCase, ::testing::ValuesIn(kWriteCases));

TEST_F(ProfileSettingsWrites, WithoutATaskManagerNothingIsWritten) {
  Start(false);
  cProfileEx tree;
  tree.name = L"Firewall";
  // Counted after the start, so the comparison covers just the calls made by the write.
  const size_t before = control_->CallCount("tm.3");
  EXPECT_EQ(kNoTaskManager, link_->ApplyProfileSettings(&tree, kWriteFlags));
  EXPECT_EQ(before, control_->CallCount("tm.3"));
}

TEST_F(ProfileSettingsWrites, TheProductsRefusalIsReturned) {
  Start();
  cProfileEx tree;
  tree.name = L"Firewall";
  // Injected after Start, so the fault meets the write and not the connector's start. The code
  // must be handed on, not replaced by one of the connector's own.
  control_->Fail("tm.3", kRefused);
  EXPECT_EQ(kRefused, link_->ApplyProfileSettings(&tree, kWriteFlags));
}

TEST_F(ProfileSettingsWrites, LocalSettingsStoredAreReadBack) {
  Start();
  cLocalMobileSettings stored;
  stored.flag = 0x15;
  stored.LockedFields[1] = 0x40;
  EXPECT_EQ(0, link_->StoreLocalMobileSettings(L"Updater", &stored));
  // A fresh record, so 0x15 and 0x40 have to come from what the product kept.
  cLocalMobileSettings read;
  EXPECT_EQ(0, link_->GetStoredLocalMobileSettings(L"Updater", &read));
  EXPECT_EQ(0x15u, read.flag);
  EXPECT_EQ(0x40u, read.LockedFields[1]);
  const auto calls = product_->StoredSettingsCalls();
  ASSERT_EQ(2u, calls.size());
  // Store and read must use the same profile name, value name and record id. If one side changed
  // alone, the read would no longer look where the store had written.
  for (const auto& call : calls) {
    EXPECT_EQ("Updater", call.profile);
    EXPECT_EQ("LocalMobileSettings", call.valueName);
    EXPECT_EQ(cLocalMobileSettings::eSerId, call.serid);
  }
  EXPECT_TRUE(calls[0].store);
  EXPECT_FALSE(calls[1].store);
}

struct ServicesCase {
  bool store;
  // A name makes that one operation fail, while null refuses the whole service before any
  // operation can be tried.
  const char* failingOp;  // null: the product services cannot be had
  velda::result_t expected;
  const char* trace;
};
// A missing service gives 0x80000046, although the product refuses it with 0x8000004B. A failed
// store or read instead returns the operation's own code, which also ends its trace line.
const ServicesCase kServicesCases[] = {
    {true, nullptr, velda::Code(0x80000046u),
     "CON\t[UPD] CProductConnector::StoreLocalMobileSettings. Can't get product services"},
    {false, nullptr, velda::Code(0x80000046u),
     "CON\t[UPD] CProductConnector::GetStoredLocalMobileSettings. Can't get product services"},
    {true, "service.ProductServices.4", kRefused,
     "CON\t[UPD] CProductConnector::StoreLocalMobileSettings. Can't store settings, 0x8000004b"},
    {false, "service.ProductServices.5", kRefused,
     "CON\t[UPD] CProductConnector::GetStoredLocalMobileSettings. Can't get settings, 0x8000004b"},
    // Nothing kept under the names.
    {false, "", velda::Code(0x8000004Cu),
     "CON\t[UPD] CProductConnector::GetStoredLocalMobileSettings. Can't get settings, 0x8000004c"},
};

class LocalSettingsFailure : public ProfileSettingsWrites, public ::testing::WithParamInterface<ServicesCase> {};

TEST_P(LocalSettingsFailure, IsTracedOnceAndReturnedWithTheRecordUntouched) {
  const ServicesCase& c = GetParam();
  // The refusal of the service is in place before the connector starts; faults of single
  // operations are added afterwards, when it is already connected.
  if (c.failingOp == nullptr) product_->SetServiceResult("ProductServices", kRefused);
  Start();
  if (c.failingOp != nullptr && *c.failingOp) control_->Fail(c.failingOp, kRefused);
  // Drops the lines of the start, so the single trace expected below belongs to the call under
  // test.
  control_->ClearTraceLines();
  cLocalMobileSettings record;
  record.flag = 9;
  const velda::result_t r = c.store ? link_->StoreLocalMobileSettings(L"Updater", &record)
                                    : link_->GetStoredLocalMobileSettings(L"Updater", &record);
  EXPECT_EQ(c.expected, r);
  // A failed read that reset or partly filled the caller's record would change this 9.
  EXPECT_EQ(9u, record.flag);
  EXPECT_EQ(1u, TraceCount(c.trace));
}

INSTANTIATE_TEST_SUITE_P(Cases, LocalSettingsFailure, ::testing::ValuesIn(kServicesCases));

}  // namespace
}  // namespace qvr::test
