// Profile messages of the product as the agent sees them: the two state
// maps, which state messages reach the agent and as what, the settings
// notices, and the result Params of failed tasks with the product's text.
#include "connector/product_link/profile_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/records/profile_records.h"
#include "common/records/record_cast.h"
#include "testbed/agent/recording_notifier.h"
#include "testbed/velda/product/product_control.h"
#include "tests/connector/product_link/message_link_fixture.h"
#include "tests/support/sdk_test_util.h"

namespace qvr::test {
namespace {

using testbed::agent::NotifierCall;
using testbed::agent::RecordingNotifier;

TEST(ProfileStateMaps, TaskAndProtectionStates) {
  struct MapCase {
    uint32_t state;
    int task;
    int rtp;
  };
  // Each row gives a state, its task state and its protection state. The two maps are independent:
  // 0x300000, 0x300021 and 0x300031 all give task state 1, but protection states 0, 3 and 4.
  // Values that match no known state, here 0x12345 and 0, must give 7 and 0.
  const MapCase kCases[] = {
      {0x94, 4, 1},     {0xA0, 4, 1},     {0xD0, 3, 1},     {0x100062, 2, 2}, {0x300021, 1, 3},
      {0x300031, 1, 4}, {0x4000F0, 3, 9}, {0x700041, 3, 9}, {0x200000, 1, 0}, {0x300000, 1, 0},
      {0x600000, 3, 0}, {0x12345, 7, 0},  {0, 7, 0},        {0x300052, 1, 0}, {0x100000, 2, 0},
  };
  for (const MapCase& c : kCases) {
    EXPECT_EQ(c.task, ProfileStateToTaskState(c.state)) << std::hex << c.state;
    EXPECT_EQ(c.rtp, ProfileStateToRtpState(c.state)) << std::hex << c.state;
  }
}

class ProfileMessageTest : public MessageLinkTest {
 public:
  // Passes the record through the message dispatcher and expects the result 0, so a message that
  // the handler ignores, or during which the notifier throws, must still return 0.
  void Send(uint32_t msgId, cProfileBase& profile) { EXPECT_EQ(0, DispatchRecord(0xC5F5A72E, msgId, &profile)); }
  // The connector's lines without those of the GNX update a "Product"
  // change queues, which runs on the link's work queue at its own pace.
  std::vector<std::string> HandlerLines() {
    // The settings test compares whole lists of lines, so lines written at another queue's pace
    // would make its result depend on timing. The remaining lines keep their order.
    std::vector<std::string> lines;
    for (const std::string& line : ConnectorLines())
      if (line.find("[GNXProxy] CProductConnector::") == std::string::npos &&
          line.find("[GNXProxy] GnxProxyUpdateJob") == std::string::npos)
        lines.push_back(line);
    return lines;
  }
  // Gives a marker text for a missing or null value, so a test can compare absence like any other
  // text. The cast is unchecked: the name must belong to a string value, which is why GNRL_EA_ID
  // is read separately as an IntValue.
  static std::wstring TextOf(ZQPAR::Params* params, const wchar_t* name) {
    Ref<ZQPAR::Value> value;
    if (!params->GetValueNoThrow(name, value.out()) || value.get() == nullptr) return L"<absent>";
    return static_cast<ZQPAR::StringValue*>(value.get())->GetValue();
  }
};

struct StateCase {
  const char* what;
  const wchar_t* name;
  uint32_t msgId;
  uint32_t state;
  uint32_t error;
  uint32_t flags;
  uint32_t notATask;
  // Operations expected on the notifier, in order. With an empty list the fields below are not
  // compared.
  std::vector<std::string> calls;
  int value1;  // task or protection state reported
  // Compared only for RtpStateChange, and there params is left unchecked.
  int value2;  // protection error
  bool params;
};

// The expected state is not simply the mapped one. 0xD0 maps to task state 3 but is reported as 4,
// while 3 is expected for the failed row. 0x300031 maps to protection state 4 but is reported as 9
// when an error comes with it. 0x300021 and 0x300052 map to task state 1 and yet are ignored.
std::vector<StateCase> StateCases() {
  // Whether Params are made depends on message, state and error together. For message 0x1000 with
  // state 0x100000, error 0x80000005 is dropped and 0x80000061 is kept, though both have the top
  // bit set. Message 0x1009 keeps 0x80000005, reports 3 and sends no ApplicationPropertiesChange.
  // State 0x94 gets Params even with error 0.
  return {
      {"running task",
       L"Scan",
       0x1000,
       0x200000,
       0,
       1,
       0,
       {"TaskStateChange", "ApplicationPropertiesChange"},
       1,
       0,
       false},
      {"completed reported as stopped",
       L"Scan",
       0x1000,
       0xD0,
       0,
       1,
       0,
       {"TaskStateChange", "ApplicationPropertiesChange"},
       4,
       0,
       false},
      {"cancelled state",
       L"Scan",
       0x1000,
       0x94,
       0,
       1,
       0,
       {"TaskStateChange", "ApplicationPropertiesChange"},
       4,
       0,
       true},
      {"protection",
       L"Protection",
       0x1009,
       0x300031,
       0x80000061,
       1,
       0,
       {"RtpStateChange"},
       9,
       static_cast<int>(0x80000061),
       false},
      {"ignored 0x300021", L"Scan", 0x1000, 0x300021, 0, 1, 0, {}, 0, 0, false},
      {"ignored 0x300052", L"Scan", 0x1000, 0x300052, 0, 1, 0, {}, 0, 0, false},
      {"ignored 0x300084", L"Scan", 0x1000, 0x300084, 0, 1, 0, {}, 0, 0, false},
      {"ignored 0x300071", L"Scan", 0x1000, 0x300071, 0, 1, 0, {}, 0, 0, false},
      {"not a task", L"Scan", 0x1000, 0x200000, 0, 1, 1, {}, 0, 0, false},
      {"flag 0x1 clear", L"Scan", 0x1000, 0x200000, 0, 0x10, 0, {}, 0, 0, false},
      {"ignored id", L"Scan", 0x1002, 0x200000, 0, 1, 0, {}, 0, 0, false},
      {"failed", L"Scan", 0x1009, 0x200000, 0x80000005, 1, 0, {"TaskStateChange"}, 3, 0, true},
      {"negative error dropped",
       L"Scan",
       0x1000,
       0x100000,
       0x80000005,
       1,
       0,
       {"TaskStateChange", "ApplicationPropertiesChange"},
       2,
       0,
       false},
      {"kept error",
       L"Scan",
       0x1000,
       0x100000,
       0x80000061,
       1,
       0,
       {"TaskStateChange", "ApplicationPropertiesChange"},
       2,
       0,
       true},
  };
}

TEST_F(ProfileMessageTest, StateMessagesReachTheAgentAsTaskOrProtectionStates) {
  for (const StateCase& c : StateCases()) {
    SCOPED_TRACE(c.what);
    notifier_.Clear();
    cProfileBase profile;
    profile.name = c.name;
    profile.type = L"odsscan";
    profile.state = c.state;
    profile.lastError = c.error;
    profile.flags = c.flags;
    profile.notATask = c.notATask;
    Send(c.msgId, profile);
    const std::vector<NotifierCall> calls = notifier_.Calls();
    EXPECT_EQ(c.calls, Operations());
    // An unexpected silence has already failed the comparison above; leaving here keeps calls[0]
    // from being read in an empty list.
    if (calls.empty()) continue;
    EXPECT_EQ(c.value1, calls[0].value1);
    if (calls[0].operation == "RtpStateChange") {
      EXPECT_EQ(c.value2, calls[0].value2);
      continue;
    }
    // The details are checked on the first call, which is TaskStateChange in these rows. An
    // ApplicationPropertiesChange after it is checked only by its place in the list of operations.
    EXPECT_EQ(std::wstring(c.name), calls[0].text);
    EXPECT_EQ(c.params, calls[0].params != nullptr);
    EXPECT_EQ(kReceived.sec, calls[0].time.sec);
    EXPECT_EQ(kReceived.msec, calls[0].time.msec);
  }
}

TEST_F(ProfileMessageTest, ResultParamsCarryTheProductsDescription) {
  // Without a Task Manager the description falls back to the error code, as the next test shows.
  AttachTaskManager();
  // Only 80000061 is given an answer, so the cancelled change below has to fall back to the "Error
  // =" form.
  product_->SetTextAnswer(0x7EA80F1E, L"80000061", L"Access denied");
  link_->NotifyStateChanged(L"Scan", L"odsscan", 0x100000, 0x80000061, kReceived);
  // There is neither an error nor a type here. State 0x94 leads to the code 80380fbb, and the null
  // type must leave GNRL_EA_PARAM_2 out rather than store an empty text.
  link_->NotifyStateChanged(L"Scan", nullptr, 0x94, 0, kReceived);
  link_->NotifyStateChanged(L"Update", L"updater", 0x100000, 0x17, kReceived);
  // Same state and error as the updater's change above. Code 0x17 yields Params for type updater
  // but none for odsscan, so calls[3] has null params.
  link_->NotifyStateChanged(L"Other", L"odsscan", 0x100000, 0x17, kReceived);

  const std::vector<NotifierCall> calls = notifier_.CallsOf("TaskStateChange");
  ASSERT_EQ(4u, calls.size());
  ZQPAR::Params* failed = calls[0].params.get();
  ASSERT_NE(nullptr, failed);
  Ref<ZQPAR::Value> id;
  failed->GetValue(L"GNRL_EA_ID", id.out());
  EXPECT_EQ(0x71B5BC3D, static_cast<ZQPAR::IntValue*>(id.get())->GetValue());
  EXPECT_EQ(L"80000061", TextOf(failed, L"GNRL_EA_PARAM_1"));
  EXPECT_EQ(L"odsscan", TextOf(failed, L"GNRL_EA_PARAM_2"));
  EXPECT_EQ(L"Access denied", TextOf(failed, L"GNRL_EA_DESCRIPTION"));

  ZQPAR::Params* cancelled = calls[1].params.get();
  ASSERT_NE(nullptr, cancelled);
  EXPECT_EQ(L"80380fbb", TextOf(cancelled, L"GNRL_EA_PARAM_1"));
  EXPECT_EQ(L"<absent>", TextOf(cancelled, L"GNRL_EA_PARAM_2"));
  EXPECT_EQ(L"Error = 80380fbb", TextOf(cancelled, L"GNRL_EA_DESCRIPTION"));

  ZQPAR::Params* updater = calls[2].params.get();
  ASSERT_NE(nullptr, updater);
  EXPECT_EQ(L"00000017", TextOf(updater, L"GNRL_EA_PARAM_1"));
  EXPECT_EQ(nullptr, calls[3].params.get());

  // The product was asked for the two failures' texts, with the error and type.
  size_t asked = 0;
  // Three requests for four changes, which is the number of changes that carry Params.
  for (const auto& message : product_->Messages())
    if (message.msgClass == 0x54C1EC56 && message.msgId == 0x7EA80F1E) ++asked;
  EXPECT_EQ(3u, asked);
}

TEST_F(ProfileMessageTest, WithoutTaskManagerTheDescriptionIsTheErrorText) {
  // The error goes to the link directly, so 0x80000005 is not dropped as it is for message 0x1000
  // in the table above.
  link_->NotifyStateChanged(L"Scan", L"odsscan", 0x4000F0, 0x80000005, kReceived);
  const std::vector<NotifierCall> calls = notifier_.CallsOf("TaskStateChange");
  ASSERT_EQ(1u, calls.size());
  ASSERT_NE(nullptr, calls[0].params.get());
  EXPECT_EQ(L"Error = 80000005", TextOf(calls[0].params.get(), L"GNRL_EA_DESCRIPTION"));
  EXPECT_EQ(3, calls[0].value1);
}

TEST_F(ProfileMessageTest, AgentErrorFromTheNotifierStaysInTheHandler) {
  // Slot 5 of the notifier now throws agent error 1182. Both notices must still be recorded and
  // Send still expects 0, so the error may not cut the notices short or reach the dispatcher.
  notifier_.ThrowFromSlot(5, 1182);
  cProfileBase profile;
  profile.name = L"Scan";
  // Flag 0x1 lets the state through; with 0x10 instead the message would be ignored and the throw
  // not reached.
  profile.flags = 1;
  profile.state = 0x200000;
  Send(0x1000, profile);
  EXPECT_EQ((std::vector<std::string>{"TaskStateChange", "ApplicationPropertiesChange"}), Operations());
  notifier_.ThrowFromSlot(5, 0);
}

struct SettingsCase {
  const wchar_t* name;
  uint32_t flags;
  uint32_t notATask;
  std::string call;  // empty: nothing
  bool gnx;
};

// The name decides the route. Encryption and Hips have the same flags and notATask as Scan, and
// NetWatch the same as FileProtection, but they expect no notice. Product is the one row that also
// starts a GNX update.
const SettingsCase kSettingsCases[] = {
    {L"Product", 1, 1, "SettingsChange", true},
    {L"Protection", 1, 0, "SettingsChange", false},
    {L"FileProtection", 1, 1, "SettingsChange", false},
    {L"Scan", 1, 0, "TasksSettingsChange", false},
    {L"Group", 0x11, 0, "", false},
    {L"Encryption", 1, 0, "", false},
    {L"NetWatch", 1, 1, "", false},
    {L"Hips", 1, 0, "", false},
};

TEST_F(ProfileMessageTest, SettingsChangesRouteToTheAgentsNotices) {
  for (uint32_t msgId : {0x1004u, 0x1005u}) {
    for (const SettingsCase& c : kSettingsCases) {
      SCOPED_TRACE(::testing::Message() << std::hex << msgId << " " << std::string(c.name, c.name + wcslen(c.name)));
      notifier_.Clear();
      // Calls and trace lines are both emptied for each case, because the checks below compare
      // complete lists and leftovers from the case before would fail them.
      control_->ClearTraceLines();
      cProfileBase profile;
      profile.name = c.name;
      profile.flags = c.flags;
      profile.notATask = c.notATask;
      Send(msgId, profile);
      const std::vector<NotifierCall> calls = notifier_.Calls();
      if (c.call.empty()) {
        EXPECT_TRUE(calls.empty());
        EXPECT_TRUE(HandlerLines().empty());
        continue;
      }
      ASSERT_EQ(1u, calls.size());
      EXPECT_EQ(c.call, calls[0].operation);
      EXPECT_EQ(std::vector<std::wstring>{c.name}, calls[0].names);
      EXPECT_EQ(1, calls[0].count);
      std::string name(c.name, c.name + wcslen(c.name));
      // Scan, for example, gives one line, with TasksSettingsChange and the profile name. For
      // Product the two GNX lines must follow the notice in this order. Copying the name character
      // by character works because the names are plain ASCII.
      std::vector<std::string> expected{"400 CON\tCalled m_pNotifier->" + c.call + ". Profile = " + name};
      if (c.gnx) {
        expected.push_back("400 CON\t[GNXProxy] Product profile changed");
        expected.push_back("500 CON\t[GNXProxy] UpdateGnxProxySettings: enqueue...");
      }
      EXPECT_EQ(expected, HandlerLines());
    }
  }
}

}  // namespace
}  // namespace qvr::test
