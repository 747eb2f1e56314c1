// The simulated product's application start log behind its remote service
// locator: what it answers, what it records and the faults it can be given.
#include <gtest/gtest.h>

#include <algorithm>

#include "ruk/objptr.h"
#include "sdk/product/application_start_log.h"
#include "sdk/velda/api.h"
#include "testbed/velda/control.h"

// Checks the start log that a caller reaches through the remote service locator of the
// "TaskManager" proxy. Before each test the fixture fetches the proxy, then the locator from it,
// then the log from the locator, and plants one start record through the control. The tests read
// that record, plan failures and count unreleased objects, so the lifetimes of the smart pointers
// are themselves part of what is checked.
extern "C" velda::result_t VDGetObjectProxy(int32_t processId, const char* name, velda::IObject** out);
extern "C" velda::result_t VDReleaseObjectProxy(velda::IObject* proxy);
extern "C" velda::result_t VDGetRemoteServiceLocator(velda::IObject* proxy, ruk::IServiceLocator** out);

namespace {

class AppStartLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    control_ = VdTestControl();
    velda::IObject* proxy = nullptr;
    ASSERT_EQ(velda::kOk, VDGetObjectProxy(velda::kAnyProcess, "TaskManager", &proxy));
    ASSERT_EQ(velda::kOk, VDGetRemoteServiceLocator(proxy, locator_.Ref()));
    // The proxy is only the way to the locator and is given back at once; locator_ and log_ are
    // used after this, so neither may depend on the caller still holding it.
    VDReleaseObjectProxy(proxy);
    ASSERT_EQ(velda::kOk, locator_->GetService(app_ctrl::IApplicationStartLog::IID, app_ctrl::kSidApplicationStartLog,
                                               log_.VoidRef()));
    velda::testbed::AppStartEntry entry;
    entry.id = 0x1122334455667788ull;
    entry.fileName = L"tool.exe";
    entry.filePath = L"C:\\a long path that does not fit the inline buffer\\tool.exe";
    entry.firstStartTime = 5;
    entry.value336 = 6;
    entry.value344 = 7;
    control_->AppStartLog()->SetStartRecord(entry);
  }

  velda::testbed::Control* control_ = nullptr;
  ruk::objptr_t<ruk::IServiceLocator> locator_;
  ruk::objptr_t<app_ctrl::IApplicationStartLog> log_;
};

TEST_F(AppStartLogTest, TheLocatorAnswersTheStartLogOnly) {
  ruk::objptr_t<ruk::IObject> other;
  // Interface id and service id must both match: the first call has the right interface with
  // service 0, the second a wrong interface with the right service.
  EXPECT_EQ(velda::kErrNotFound, locator_->GetService(app_ctrl::IApplicationStartLog::IID, 0, other.VoidRef()));
  EXPECT_EQ(velda::kErrNotFound, locator_->GetService(0x12345678u, app_ctrl::kSidApplicationStartLog, other.VoidRef()));
  EXPECT_FALSE(other);
  // Refused calls count too: one call from SetUp that fetched log_, and the two above.
  EXPECT_EQ(3u, control_->CallCount("locator.3"));
}

TEST_F(AppStartLogTest, AStartRecordIsReadByItsId) {
  app_ctrl::AppStartRecord record;
  ASSERT_EQ(velda::kOk, log_->GetStartRecord(0x1122334455667788ull, &record));
  EXPECT_EQ(0x1122334455667788ull, record.recordId);
  EXPECT_EQ(std::wstring(L"tool.exe"), record.fileName.c_str());
  EXPECT_EQ(std::wstring(L"C:\\a long path that does not fit the inline buffer\\tool.exe"), record.filePath.c_str());
  EXPECT_EQ(5u, record.firstStartTime);
  EXPECT_EQ(6u, record.value336);
  EXPECT_EQ(7u, record.value344);
  // The fixture's entry sets no trust group, so -1 is what a reader gets when none was given.
  EXPECT_EQ(-1, record.trustGroup);
}

TEST_F(AppStartLogTest, AnUnknownIdOrAForcedFailureLeavesTheRecordAsPreset) {
  // A planned failure is used up by one call, so the order of kReads matters: the known id takes
  // the forced code, and the read of 42 then gets the log's own answer.
  control_->Fail("startlog.5", velda::Code(0x80000063u));
  const std::pair<uint64_t, velda::result_t> kReads[] = {
      {0x1122334455667788ull, velda::Code(0x80000063u)},
      {42, velda::kErrNotFound},
  };
  for (const auto& read : kReads) {
    // Declared inside the loop so that each read starts from a fresh preset record.
    app_ctrl::AppStartRecord record;
    EXPECT_EQ(read.second, log_->GetStartRecord(read.first, &record));
    EXPECT_EQ(0u, record.recordId);
    EXPECT_EQ(0u, record.firstStartTime);
    EXPECT_TRUE(record.fileName.empty());
  }
  const auto calls = control_->Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ("startlog.5", calls.back().op);
  // The 64-bit id is logged as two 32-bit halves, low half first, so 42 appears as 42 and 0.
  EXPECT_EQ((std::vector<uint32_t>{42u, 0u}), calls.back().args);
}

TEST_F(AppStartLogTest, ObjectsNotGivenBackAreReported) {
  // This is a second reference beside log_, hence two start log objects and one locator in the
  // report.
  ruk::objptr_t<app_ctrl::IApplicationStartLog> second;
  ASSERT_EQ(velda::kOk, locator_->GetService(app_ctrl::IApplicationStartLog::IID, app_ctrl::kSidApplicationStartLog,
                                             second.VoidRef()));
  std::vector<std::string> left = control_->LeftBehind();
  std::sort(left.begin(), left.end());
  EXPECT_EQ((std::vector<std::string>{"1 remote locator object(s) not released", "2 start log object(s) not released"}),
            left);
  // The fixture's own members are released here because they would otherwise live until after the
  // last check.
  second.reset();
  log_.reset();
  locator_.reset();
  EXPECT_TRUE(control_->LeftBehind().empty());
}

}  // namespace
