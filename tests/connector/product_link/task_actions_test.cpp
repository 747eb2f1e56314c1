// Task actions and task ids against the simulated product: the requested
// state of each agent action, the force stop of the modify-installation
// task, refused requests reported as task states, and new task ids counted
// in the settings cache across start-ups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/records/profile_records.h"
#include "tests/connector/product_link/message_link_fixture.h"

namespace qvr::test {
namespace {

// Lies under the test's machine root; StoredCounter reads the saved task counter from here.
constexpr wchar_t kSettingsCacheKey[] = L"Software\\OstrovanLab\\ConnectorCache\\TRV10";
constexpr uint32_t kForceStopClass = 0x7F8B7894;

// The scan profile is in state 0x300031, a running task, and the refusal cases depend on that when
// they expect agent state 1. Calls made during set-up are cleared last, so each test sees only its
// own.
class TaskActions : public MessageLinkTest {
 public:
  void SetUp() override {
    MessageLinkTest::SetUp();
    AttachTaskManager();
    velda::testbed::ProductProfile scan;
    scan.name = L"Scan_Objects$ty000001";
    scan.type = L"ods";
    scan.state = 0x300031;
    product_->SetProfile(scan);
    control_->ClearCalls();
  }
  // The state requests the product received, as (name, state).
  std::vector<std::pair<std::string, uint32_t>> StateRequests() {
    std::vector<std::pair<std::string, uint32_t>> requests;
    // The operation "tm.4" is the state request: its text is the task name and its first argument
    // the requested state. The other three arguments must be zero, which is checked here for every
    // test that uses this helper.
    for (const auto& call : control_->Calls()) {
      if (call.op == "tm.4") {
        requests.emplace_back(call.text, call.args.at(0));
        EXPECT_EQ((std::vector<uint32_t>{call.args.at(0), 0, 0, 0}), call.args);
      }
    }
    return requests;
  }
  std::vector<testbed::agent::NotifierCall> TaskStates() {
    std::vector<testbed::agent::NotifierCall> states;
    for (const auto& call : notifier_.Calls())
      if (call.operation == "TaskStateChange") states.push_back(call);
    return states;
  }
  // Accepts only a DWORD value. When the read fails, the expectation fails and 0 is returned.
  DWORD StoredCounter() {
    DWORD value = 0, size = sizeof value;
    EXPECT_EQ(ERROR_SUCCESS, ::RegGetValueW(Current().machineRoot, kSettingsCacheKey, L"TaskUnique", RRF_RT_REG_DWORD,
                                            nullptr, &value, &size));
    return value;
  }
};

// Only actions 0 and 1 have states of their own. The others tried, including 7 and -1, which are
// no special case, fall through to 0x800001.
TEST_F(TaskActions, EachAgentActionRequestsItsProfileState) {
  const std::pair<int, uint32_t> kActions[] = {{0, 0x800004}, {1, 0x800002}, {2, 0x800001}, {3, 0x800001},
                                               {4, 0x800001}, {5, 0x800001}, {7, 0x800001}, {-1, 0x800001}};
  for (const auto& c : kActions) {
    // Cleared for each action, so the comparison also proves that one action leads to exactly one
    // request.
    control_->ClearCalls();
    link_->SendTaskAction(L"Scan_Objects$ty000001", c.first);
    EXPECT_EQ((std::vector<std::pair<std::string, uint32_t>>{{"Scan_Objects$ty000001", c.second}}), StateRequests())
        << "action " << c.first;
  }
  EXPECT_TRUE(TaskStates().empty());
  EXPECT_TRUE(product_->Messages().empty());
}

// A missing Task Manager is raised to the caller as an error, unlike a refused request, which
// comes back as a task state. The check precedes the request, so nothing is sent.
TEST_F(TaskActions, WithoutATaskManagerRaisesNoTaskManager) {
  DetachTaskManager();
  control_->ClearTraceLines();
  auto e = Catch([&] { link_->SendTaskAction(L"Scan_Objects$ty000001", 2); });
  EXPECT_EQ(ZQSTDERR_NO_TASK_MANAGER, e.code);
  EXPECT_EQ((std::vector<std::string>{"300 CON\t[CProductConnector::SendTaskAction] m_pTM is NULL"}), ConnectorLines());
  EXPECT_TRUE(StateRequests().empty());
}

// Runs both tasks with actions 0 and 2. Only the modify-installation task with action 0 may
// produce a message, so neither the task nor the action is sufficient alone.
TEST_F(TaskActions, OnlyTheModifyInstallationTaskIsToldOfAForceStopBeforeTheRequest) {
  velda::testbed::ProductProfile modify;
  modify.name = L"ModifyInstallation$ty000002";
  modify.type = L"modifyinst";
  product_->SetProfile(modify);
  for (const wchar_t* task : {L"ModifyInstallation$ty000002", L"Scan_Objects$ty000001"}) {
    for (int action : {0, 2}) {
      product_->ClearMessages();
      control_->ClearCalls();
      link_->SendTaskAction(task, action);
      const bool told = std::wstring(task) == L"ModifyInstallation$ty000002" && action == 0;
      const auto messages = product_->Messages();
      ASSERT_EQ(told ? 1u : 0u, messages.size()) << action;
      if (told) {
        EXPECT_EQ(kForceStopClass, messages[0].msgClass);
        EXPECT_EQ(0u, messages[0].msgId);
        EXPECT_EQ(nullptr, messages[0].context);
        EXPECT_EQ(velda::testbed::ProductMessage::kRecord, messages[0].payload);
        EXPECT_EQ(static_cast<uint32_t>(cProfile::eSerId), messages[0].serid);
        // The notice goes before the state request.
        EXPECT_LT(IndexOf("sys.28"), IndexOf("tm.4"));
      }
    }
  }
}

// The agent state is compared only when a report is expected, so the 0 in the silent row is never
// checked.
struct RefusalCase {
  uint32_t result;
  bool reported;
  int agentState;  // of the task state reported
};

TEST_F(TaskActions, ARefusedRequestReachesTheAgentAsATaskStateExceptTheSilentOne) {
  const RefusalCase kCases[] = {
      // Failed whatever the profile's state (0xD0, agent state 3).
      {0x80017005u, true, 3},
      // The profile's own state (0x300031, a running task: 1).
      {0x80000043u, true, 1},
      {0x80099001u, false, 0},
  };
  for (const RefusalCase& c : kCases) {
    SCOPED_TRACE(c.result);
    notifier_.Clear();
    // The injected result makes the state request fail with the code of this case. Faults are
    // cleared straight after the call so that the next case starts without one.
    control_->Fail("tm.4", static_cast<velda::result_t>(c.result));
    link_->SendTaskAction(L"Scan_Objects$ty000001", 2);
    control_->ClearFaults();
    const auto states = TaskStates();
    // Stops the test on a wrong count, which keeps the access to the first state below within
    // bounds.
    ASSERT_EQ(c.reported ? 1u : 0u, states.size());
    if (c.reported) {
      EXPECT_EQ(L"Scan_Objects$ty000001", states[0].text);
      EXPECT_EQ(c.agentState, states[0].value1);
    }
  }
}

// The profile lookup for the report fails and is traced, but the report still goes out. This
// result maps to agent state 3 without needing the profile's own state, so an unknown task can be
// reported too.
TEST_F(TaskActions, ARefusalForAnUnknownTaskIsReportedWithoutAType) {
  control_->Fail("tm.4", static_cast<velda::result_t>(0x80017005u));
  control_->ClearTraceLines();
  link_->SendTaskAction(L"NoSuchTask", 1);
  const auto states = TaskStates();
  ASSERT_EQ(1u, states.size());
  EXPECT_EQ(3, states[0].value1);
  bool traced = false;
  for (const std::string& line : ConnectorLines())
    traced |= line == "300 CON\t[CProductConnector::SendTaskAction] can't get profile(NoSuchTask)";
  EXPECT_TRUE(traced);
}

// The counter is raised first and then used, so 41 gives number 42, padded to six digits. The
// stored value is therefore the last number issued, not the next free one.
TEST_F(TaskActions, TaskIdsCountOnFromTheSettingsCacheAndTheNextStartUpLoadsTheCount) {
  link_->TaskUnique = 41;
  EXPECT_EQ(L"Updater$ty000042", link_->GenerateTaskId(L"updater"));
  EXPECT_EQ(42u, StoredCounter());
  EXPECT_EQ(L"Updater$ty000043", link_->GenerateTaskId(L"updater"));
  EXPECT_EQ(43u, StoredCounter());

  DetachTaskManager();
  // The old connector is destroyed before the new one starts, so 43 can only have come from the
  // registry. The next id is then 44, and no number is issued twice across a restart.
  link_.reset();
  link_ = std::make_unique<CProductConnector>();
  StartLink();
  EXPECT_EQ(43u, link_->TaskUnique);
  EXPECT_EQ(L"Scan_Objects$ty000044", link_->GenerateTaskId(L"ods"));
}

TEST_F(TaskActions, EveryTypeOfTheTableHasItsPrefixAndALongCounterIsNotCut) {
  const std::pair<const wchar_t*, const wchar_t*> kTypes[] = {
      {L"ods", L"Scan_Objects"},
      {L"updater", L"Updater"},
      {L"rollback", L"Rollback"},
      {L"retran", L"Retranslation"},
      {L"vulscan", L"VulnsScan2"},
      {L"inventory", L"Inventory_Scan"},
      {L"group_ods", L"Group_Scan"},
      {L"modifyinst", L"ModifyInstallation"},
      {L"fde_group_accounts", L"DiskGroupAccounts"},
  };
  link_->TaskUnique = 0;
  uint32_t counter = 0;
  for (const auto& c : kTypes) {
    ++counter;
    // The fixed five zeros plus one digit make six digits only while the counter stays below 10.
    // The nine types just fit; a tenth row would need real padding here.
    const std::wstring expected = std::wstring(c.second) + L"$ty00000" + std::to_wstring(counter);
    EXPECT_EQ(expected, link_->GenerateTaskId(c.first));
  }
  // Six digits are a minimum width, not a limit: 1234566 + 1 is written with all seven.
  link_->TaskUnique = 1234566;
  EXPECT_EQ(L"Updater$ty1234567", link_->GenerateTaskId(L"updater"));
}

// Type names are matched by case, so "Updater" is refused although "updater" is in the table.
// Empty and null types are refused the same way. The type is checked before the counter moves, so
// it stays at 7 and the next valid id gets 8.
TEST_F(TaskActions, ATypeOutsideTheTableIsRefusedWithoutSpendingANumber) {
  link_->TaskUnique = 7;
  for (const wchar_t* type : {L"Updater", L"scan", L"", static_cast<const wchar_t*>(nullptr)}) {
    auto e = Catch([&] { link_->GenerateTaskId(type); });
    EXPECT_EQ(ZQSTDERR_INVALID_ARGUMENT, e.code) << (type ? type : L"(null)");
    EXPECT_EQ("taskType", e.param);
  }
  EXPECT_EQ(7u, link_->TaskUnique);
  EXPECT_EQ(L"Updater$ty000008", link_->GenerateTaskId(L"updater"));
}

// A failed registry write does not fail the call: the id is still returned and the counter stays
// at 10, so this connector will not issue the same number again.
TEST_F(TaskActions, AFailedSaveKeepsTheNewCounterInMemory) {
  link_->TaskUnique = 9;
  control_->Fail("registry.8", velda::kErrAccessDenied);
  EXPECT_EQ(L"Retranslation$ty000010", link_->GenerateTaskId(L"retran"));
  EXPECT_EQ(10u, link_->TaskUnique);
}

}  // namespace
}  // namespace qvr::test
