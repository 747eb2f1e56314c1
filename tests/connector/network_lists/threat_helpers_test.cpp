// The threat manager reached through the product's locator, its collection
// codes, the exception of a failed step and the web-object test.
#include "connector/list_sources/threat_helpers.h"

#include <gtest/gtest.h>

#include "common/remote_helpers.h"
#include "testbed/velda/control.h"
#include "testbed/velda/product/threat_manager_control.h"
#include "tests/support/bound_framework.h"
#include "tests/support/trace_texts.h"

namespace {

TEST(CollectionCodes, ComeFromTheExactListName) {
  // The match is case-sensitive and covers the whole name: "Backup" gives 4, while "backup" and
  // "BACKUP" give -1, the answer for every unknown name here, the empty one included.
  const std::pair<const wchar_t*, int32_t> kNames[] = {
      {L"Quarantine", 2}, {L"Backup", 4}, {L"TIF", 1}, {L"backup", -1}, {L"BACKUP", -1}, {L"", -1}, {L"AppControl", -1},
  };
  for (const auto& n : kNames) EXPECT_EQ(n.second, ListNameToCollectionType(n.first));
}

TEST(WebObjects, AreKnownByKindOrByALowerCasePrefix) {
  struct Case {
    uint32_t kind;
    const wchar_t* name;
    bool web;
  };
  const Case kCases[] = {
      {0x10006, L"C:\\file", true}, {0, L"http://a", true},  {0, L"https://a", true},
      {0, L"ftp://a", true},        {0, L"HTTP://a", false}, {0x10006, L"HTTP://a", true},
      {0, L"C:\\http://a", false},  {0, L"", false},         {0x10005, L"file://a", false},
  };
  for (const Case& c : kCases) {
    threats::ThreatItemDescription d;
    d.kind = c.kind;
    d.objectName = c.name;
    EXPECT_EQ(c.web, IsWebObject(d)) << c.kind;
  }
}

// Pins the values a description holds before anything fills it. The store time is only checked to
// be non-zero because it has no fixed value to compare with, and the capacities are those of
// strings that are still empty.
TEST(ThreatDescription, IsConstructedAsTheProductPresetsIt) {
  threats::ThreatItemDescription d;
  EXPECT_EQ(-1, d.valueF8);
  EXPECT_EQ(10u, d.setting104);
  EXPECT_EQ(0xFFFFu, d.setting128);
  EXPECT_EQ(1, d.setting130);
  EXPECT_NE(0u, d.storeTime);
  EXPECT_EQ(15u, d.detectName.capacity());
  EXPECT_EQ(7u, d.objectName.capacity());
}

class ThreatManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    framework_ = VdTestControl();
    framework_->ClearTraceLines();
  }
  // Constructed before SetUp runs, so the binding already exists when VdTestControl() is called.
  qvr::test::BoundFramework bound_;
  velda::testbed::Control* framework_ = nullptr;
};

TEST_F(ThreatManagerTest, ACollectionDescribesItsObjects) {
  velda::testbed::ThreatEntry entry;
  entry.threatId = 0x1f;
  entry.objectName = L"C:\\bad.exe";
  entry.detectName = "Bad";
  // Files the entry under collection 2, the code that "Quarantine" maps to, and the test asks for
  // the same code below.
  framework_->Threats()->AddThreat(2, entry);
  ruk::objptr_t<ruk::IServiceLocator> locator = remote_api::GetServiceLocator();
  ruk::objptr_t<threats::ICollection> collection = threat_api::GetThreatCollection(locator.get(), 2);
  // Fatal checks here and on the count stop the test before a null collection is used or item 0 is
  // read from an empty one.
  ASSERT_TRUE(collection);
  uint32_t count = 0;
  ASSERT_EQ(0, collection->GetCount(&count));
  ASSERT_EQ(1u, count);
  threats::ThreatItemDescription d;
  ASSERT_EQ(0, collection->GetItem(0, &d));
  EXPECT_EQ(0x1fu, d.threatId);
  EXPECT_EQ(std::wstring(L"C:\\bad.exe"), d.objectName.c_str());
  EXPECT_EQ(std::string("Bad"), d.detectName.c_str());
}

struct FailureCase {
  const char* op;
  const char* message;
};
// One row for each step of GetThreatCollection, in the order they run: first the manager from the
// locator, then the collection from the manager. The message tells which step failed.
const FailureCase kFailures[] = {
    {"locator.3", "Failed to get threat manager, error: Not found"},
    {"threats.7", "Failed to get threat collection, error: Not found"},
};

TEST_F(ThreatManagerTest, AFailedStepThrowsItsTextAndIsTraced) {
  ruk::objptr_t<ruk::IServiceLocator> locator = remote_api::GetServiceLocator();
  for (const FailureCase& c : kFailures) {
    // The second row reaches its own step only if the failure set for locator.3 no longer applies
    // by then.
    framework_->Fail(c.op, velda::Code(0x8000004Cu));
    try {
      threat_api::GetThreatCollection(locator.get(), 4);
      // Without this, a call that throws nothing would skip the catch block and the test would
      // pass.
      ADD_FAILURE() << c.op << ": nothing thrown";
    } catch (const threat_api::ThreatException& e) {
      EXPECT_EQ(c.message, e.message());
      EXPECT_EQ("threat_helpers", std::string(e.where().file));
      // Drops whatever the failed call traced, so the two lines counted below come from
      // TraceThreatException alone.
      framework_->ClearTraceLines();
      TraceThreatException(e);
      const std::vector<std::string> traces = qvr::test::TraceTexts(framework_);
      ASSERT_EQ(2u, traces.size());
      EXPECT_EQ(std::string("400 CON\tThreatException occured with description : ") + c.message, traces[0]);
      // Built from the exception's own location instead of a literal, so moving the throwing code
      // does not break the test.
      EXPECT_EQ("400 CON\tException details are: " + code_contracts::FormatSourceInfo(e.where()), traces[1]);
    }
  }
}

// The first call shows that the operations are normally available. The same locator failure that
// makes GetThreatCollection throw gives a null result here, so callers must test the pointer.
TEST_F(ThreatManagerTest, TheOperationsAreNullWhenRefused) {
  EXPECT_TRUE(GetThreatsOperations());
  framework_->Fail("locator.3", velda::Code(0x8000004Cu));
  EXPECT_FALSE(GetThreatsOperations());
}

}  // namespace
