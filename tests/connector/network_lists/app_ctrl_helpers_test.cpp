// The application-control helpers: the start log from a service locator, the
// trace of a caught exception, and agent account ids of SID texts (real
// Win32 SID calls).
#include <gtest/gtest.h>
#include <windows.h>
// windows.h first: sddl.h needs its types.
#include <sddl.h>

#include <string>
#include <thread>
#include <vector>

#include "common/owner.h"
#include "common/remote_helpers.h"
#include "connector/list_sources/app_ctrl_helpers.h"
#include "testbed/velda/control.h"
#include "tests/support/bound_framework.h"
#include "tests/support/trace_texts.h"

namespace {

// Compared in full, with the unit path and the number after the colon, so a change to the place
// that GetAppStartLog reports has to be made here too.
constexpr char kStartLogDetails[] =
    "Violated argument 'res' at ruk::objptr_t<app_ctrl::IApplicationStartLog> "
    "app_ctrl_api::GetAppStartLog(ruk::IServiceLocator*) at "
    "connector/network_lists/app_ctrl_helpers:32";

// Every test gets a fresh framework binding through bound_, which is constructed before SetUp runs
// and so is in place when the control is fetched.
class AppCtrlHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    framework_ = VdTestControl();
    // Several tests compare the whole list of traces, so lines left from the set-up must not be in
    // it.
    framework_->ClearTraceLines();
  }

  // The product's remote service locator as the simulated product hands it out.
  ruk::objptr_t<ruk::IServiceLocator> ProductLocator() { return remote_api::GetServiceLocator(); }

  std::vector<std::string> TraceTexts() { return qvr::test::TraceTexts(framework_); }

  qvr::test::BoundFramework bound_;
  // Borrowed from VdTestControl and not deleted here.
  velda::testbed::Control* framework_ = nullptr;
};

// Hands the exception to the caller as a value, so its message and place can be checked outside a
// catch block. An exception of another type passes through and fails the test that called.
app_ctrl_api::AppControlException ThrownBy(ruk::IServiceLocator* locator) {
  try {
    app_ctrl_api::GetAppStartLog(locator);
  } catch (const app_ctrl_api::AppControlException& e) {
    return e;
  }
  // Reached when the call returned normally. The fatal ASSERT macros need a function returning
  // void, so the failure is noted here and an empty exception goes back, on which the caller's
  // comparisons fail as well.
  ADD_FAILURE() << "GetAppStartLog threw nothing";
  return app_ctrl_api::AppControlException({"", "", "", 0}, "");
}

TEST_F(AppCtrlHelpersTest, TheStartLogComesFromTheLocatorWithAReference) {
  ruk::objptr_t<ruk::IServiceLocator> locator = ProductLocator();
  ASSERT_TRUE(locator);
  ruk::objptr_t<app_ctrl::IApplicationStartLog> log = app_ctrl_api::GetAppStartLog(locator.get());
  ASSERT_TRUE(log);
  const std::vector<velda::testbed::CallRecord> calls = framework_->Calls();
  // Without this flag the loop would pass silently if the locator had not been called at all.
  bool asked = false;
  for (const auto& call : calls) {
    if (call.op == "locator.3") {
      asked = true;
      EXPECT_EQ((std::vector<uint32_t>{0x37F1BA30u, 0x47409FACu}), call.args);
    }
  }
  EXPECT_TRUE(asked);
}

// The text after "error: " follows the result code the locator gives. The message, the place and
// the joined what() are checked apart, so a failure tells which of them changed.
TEST_F(AppCtrlHelpersTest, ALogTheLocatorRefusesThrowsItsResultAndPlace) {
  ruk::objptr_t<ruk::IServiceLocator> locator = ProductLocator();
  const std::pair<velda::result_t, const char*> kRefusals[] = {
      {velda::Code(0x8000004Cu), "Not found"},
      {velda::Code(0x80000063u), "Not ready"},
  };
  for (const auto& refusal : kRefusals) {
    // Sets the answer for the locator's next call; the second round replaces the code of the
    // first.
    framework_->Fail("locator.3", refusal.first);
    const app_ctrl_api::AppControlException e = ThrownBy(locator.get());
    EXPECT_EQ(std::string("Failed to get application start log, error: ") + refusal.second, e.message());
    EXPECT_EQ(kStartLogDetails, code_contracts::FormatSourceInfo(e.where()));
    // The place and "Description: " stand directly against each other, with no space after the
    // number 32.
    EXPECT_EQ(std::string("Contract Violation! ") + kStartLogDetails + "Description: " + e.message(), e.what());
  }
  // A null locator is reported through the same exception type instead of being dereferenced.
  EXPECT_EQ("Failed to get application start log, error: Invalid argument", ThrownBy(nullptr).message());
}

// Two separate trace lines are expected, the message first. The four parts of the place show how
// it is put together: argument res, function f(), unit a/unit and number 7 give "Violated argument
// 'res' at f() at a/unit:7".
TEST_F(AppCtrlHelpersTest, ACaughtExceptionIsTracedWithItsMessageThenItsPlace) {
  TraceAppControlException(app_ctrl_api::AppControlException({"res", "f()", "a/unit", 7}, "what failed"));
  EXPECT_EQ((std::vector<std::string>{"400 CON\tAppControlException occured with description : what failed",
                                      "400 CON\tException details are: Violated argument 'res' at f() at a/unit:7"}),
            TraceTexts());
}

// The sign decides and not equality with zero: 1 passes as a success just as 0 does, and -1
// throws.
TEST_F(AppCtrlHelpersTest, ANonNegativeResultThrowsNothing) {
  const code_contracts::SourceInfo where{"res", "f()", "a/unit", 1};
  EXPECT_NO_THROW(app_ctrl_api::ThrowIfAppControlError({0, where}, "m"));
  EXPECT_NO_THROW(app_ctrl_api::ThrowIfAppControlError({1, where}, "m"));
  EXPECT_THROW(app_ctrl_api::ThrowIfAppControlError({-1, where}, "m"), app_ctrl_api::AppControlException);
}

TEST_F(AppCtrlHelpersTest, ATextThatIsNoSidLeavesTheAccountAndGivesKindOne) {
  for (const wchar_t* text : {L"not a sid", L"S-1-", L"", static_cast<const wchar_t*>(nullptr)}) {
    // Each text must leave exactly one trace line, so the line of the round before has to go
    // first.
    framework_->ClearTraceLines();
    // Both outputs start with values the function would not produce, which tells an untouched
    // output from a written one: on failure the account stays as it was, while the kind still
    // changes from 7 to 1.
    std::wstring account = L"untouched";
    int32_t kind = 7;
    EXPECT_FALSE(app_ctrl::StringSidToAccountId(text, account, kind));
    EXPECT_EQ(L"untouched", account);
    EXPECT_EQ(1, kind);
    EXPECT_EQ((std::vector<std::string>{"300 CON\tapp_ctrl: Can't convert string sid to binary sid."}), TraceTexts());
  }
}

// This SID is the built-in Administrators group, which is the same on every Windows computer and
// lies outside the computer's own domain, so the exact text can be expected.
TEST_F(AppCtrlHelpersTest, ASidOutsideTheComputersDomainIsKindTwo) {
  std::wstring account;
  int32_t kind = 0;
  ASSERT_TRUE(app_ctrl::StringSidToAccountId(L"S-1-5-32-544", account, kind));
  EXPECT_EQ(L"WIN-SID-01020000000000052000000020020000", account);
  EXPECT_EQ(2, kind);
}

// The local computer's own account SID, as text; empty when it cannot be had.
std::wstring ComputerSidText() {
  wchar_t name[256] = {};
  // Counts characters and includes the terminator, as does domainSize below, while sidSize is in
  // bytes.
  DWORD length = 256;
  if (!::GetComputerNameW(name, &length)) return L"";
  BYTE sid[SECURITY_MAX_SID_SIZE] = {};
  DWORD sidSize = sizeof(sid);
  wchar_t domain[256] = {};
  DWORD domainSize = 256;
  SID_NAME_USE use;
  // The computer's name is passed both as the system to ask and as the account to look up, which
  // yields the SID that the local accounts are built on. It can fail on some systems, and the
  // callers then skip their test.
  if (!::LookupAccountNameW(name, name, sid, &sidSize, domain, &domainSize, &use)) return L"";
  // The conversion allocates the text with LocalAlloc, so the holder has to free it with
  // LocalFree. The return below copies the text before that happens.
  qvr::UniqueLocal<wchar_t*> text;
  if (!::ConvertSidToStringSidW(sid, text.addressof())) return L"";
  return text.get();
}

TEST_F(AppCtrlHelpersTest, ASidInTheComputersDomainIsKindOne) {
  const std::wstring computer = ComputerSidText();
  if (computer.empty()) GTEST_SKIP() << "this system gives no account SID for the computer name";
  std::wstring account;
  int32_t kind = 0;
  // Adding one more sub-authority to the computer's SID gives a SID directly below it, as the
  // local accounts have.
  ASSERT_TRUE(app_ctrl::StringSidToAccountId((computer + L"-1001").c_str(), account, kind));
  // The rest of the text differs from one computer to the next, so the prefix of eight characters
  // is all that can be compared.
  EXPECT_EQ(L"WIN-SID-", account.substr(0, 8));
  EXPECT_EQ(1, kind);
}

// The computer's SID as bytes, read here with the same real calls.
std::vector<BYTE> ComputerSidBytes() {
  const std::wstring text = ComputerSidText();
  std::vector<BYTE> bytes;
  qvr::UniqueLocal<PSID> sid;
  // An empty result stands for failure at either step, and the caller skips on it. The SID is
  // allocated by the call and freed by its holder.
  if (text.empty() || !::ConvertStringSidToSidW(text.c_str(), sid.addressof())) return bytes;
  const BYTE* first = static_cast<const BYTE*>(sid.get());
  // The length comes from the SID itself, since the call reports none, and the bytes are copied
  // out before the holder frees them.
  bytes.assign(first, first + ::GetLengthSid(sid.get()));
  return bytes;
}

TEST_F(AppCtrlHelpersTest, TheComputersSidIsLookedUpOnceForTwoThreadsAndAgainAfterAReset) {
  const std::vector<BYTE> expected = ComputerSidBytes();
  if (expected.empty()) GTEST_SKIP() << "this system gives no account SID for the computer name";
  // The looked-up SID is kept for the whole process, so an earlier test may have filled it
  // already. The reset makes the two threads below meet an empty one.
  app_ctrl::ResetLocalComputerSidForTests();
  std::vector<BYTE> first;
  std::vector<BYTE> second;
  // Each thread writes to a vector of its own, so the kept SID is all they share. The vectors may
  // be read only after both joins.
  std::thread a([&] { app_ctrl::GetLocalComputerSid(first); });
  std::thread b([&] { app_ctrl::GetLocalComputerSid(second); });
  a.join();
  b.join();
  EXPECT_EQ(expected, first);
  EXPECT_EQ(expected, second);
  app_ctrl::ResetLocalComputerSidForTests();
  // Starts with bytes in it to show that the function replaces the content and does not append to
  // it.
  std::vector<BYTE> again = {1, 2, 3};
  app_ctrl::GetLocalComputerSid(again);
  EXPECT_EQ(expected, again);
  EXPECT_TRUE(TraceTexts().empty());
}

TEST_F(AppCtrlHelpersTest, AnAccountIdIsTheSdkHexTextOfTheSidBytes) {
  BYTE sid[SECURITY_MAX_SID_SIZE] = {};
  // Goes in as the capacity of the buffer and comes out as the SID's real length, here 12 bytes.
  // Without the second value the text would run on over the unused rest of the buffer.
  DWORD size = sizeof sid;
  ASSERT_TRUE(::CreateWellKnownSid(WinLocalSystemSid, nullptr, sid, &size));
  // Local System is S-1-5-18: revision 01, one sub-authority 01, authority 000000000005, and 18
  // (0x12) as 12000000 with the low byte first.
  EXPECT_EQ(L"WIN-SID-010100000000000512000000", app_ctrl::SidToAccountId(sid, size));
}

}  // namespace
