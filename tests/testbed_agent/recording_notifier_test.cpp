/*
 * Drives the testbed agent's recording notifier and its byte-value probe, then checks what they
 * kept. Calls go in through named methods or by bare slot number, and each becomes a record with
 * its operation, slot and arguments that the tests read back as a list. Each notifier test builds
 * its own notifier, so no record carries over to another. Answers and errors are configured first,
 * because a call made earlier takes the unconfigured path.
 */
#include <gtest/gtest.h>

#include <thread>

#include "testbed/agent/binary_value_probe.h"
#include "testbed/agent/recording_notifier.h"
#include "tests/support/sdk_test_util.h"
#include "tests/support/vtable_slot.h"

namespace {

using qvr::test::Catch;
using qvr::test::NewParams;
using qvr::test::Ref;
using qvr::testbed::agent::BinaryProbeResult;
using qvr::testbed::agent::BinaryValueProbe;
using qvr::testbed::agent::NotifierCall;
using qvr::testbed::agent::RecordingNotifier;

// CreateValue hands over a reference that this function owns. It is given back once the value is
// in the set, so from then on the set keeps the value alive.
void AddInt(ZQPAR::Params* params, const wchar_t* name, long value) {
  ZQPAR::IntValue* v = nullptr;
  ZQPAR::CreateValue(value, &v);
  params->SetValue(name, v);
  v->Release();
}

// The cast to IntValue is unchecked, so the name must be present and must hold an integer.
long IntOf(ZQPAR::Params* params, const wchar_t* name) {
  Ref<ZQPAR::Value> v;
  params->GetValue(name, v.out());
  return static_cast<ZQPAR::IntValue*>(v.get())->GetValue();
}

TEST(RecordingNotifier, RecordsDeepCopiesOfEveryArgument) {
  RecordingNotifier notifier;
  auto event = NewParams();
  AddInt(event.get(), L"GNRL_EA_SEVERITY", 3);
  ZQCONN::TimePair time{1767225600, 250};
  notifier.PublishEvent(L"GNRL_EV_VIRUS_FOUND", event.get(), &time);
  AddInt(event.get(), L"GNRL_EA_SEVERITY", 4);  // the agent's copy is its own
  // Changed between the first and third calls: the PublishEvent record must still show 250 while
  // TaskStateChange shows 999. A record that kept the pointer would show 999 in both.
  time.msec = 999;
  const wchar_t* names[] = {L"Protection"};
  notifier.SettingsChange(names, 1);
  // Passes no parameter set; the record then holds a null one rather than an empty set.
  notifier.TaskStateChange(L"Scan_My_Computer", 7, nullptr, &time);
  notifier.RtpStateChange(1, 0);

  auto calls = notifier.Calls();
  ASSERT_EQ(4u, calls.size());
  EXPECT_EQ("PublishEvent", calls[0].operation);
  EXPECT_EQ(8, calls[0].slot);
  EXPECT_EQ(L"GNRL_EV_VIRUS_FOUND", calls[0].text);
  ASSERT_NE(nullptr, calls[0].params);
  EXPECT_NE(event.get(), calls[0].params.get());
  EXPECT_EQ(3, IntOf(calls[0].params.get(), L"GNRL_EA_SEVERITY"));
  EXPECT_TRUE(calls[0].hasTime);
  EXPECT_EQ(1767225600, calls[0].time.sec);
  EXPECT_EQ(250, calls[0].time.msec);
  EXPECT_EQ(std::vector<std::wstring>{L"Protection"}, calls[1].names);
  EXPECT_EQ(1, calls[1].count);
  EXPECT_EQ(7, calls[2].value1);
  EXPECT_EQ(nullptr, calls[2].params);
  EXPECT_EQ(999, calls[2].time.msec);
  EXPECT_EQ(10, calls[3].slot);
  EXPECT_EQ(1u, notifier.CallsOf("RtpStateChange").size());
}

// The connector reaches the agent's notifier by slot number.
TEST(RecordingNotifier, RecordsEachSlotUnderItsNumber) {
  RecordingNotifier notifier;
  // The slot call reads the table pointer at the address it gets, so it needs the Notifier part of
  // the object and not just any address within it.
  auto* n = static_cast<ZQCONN::Notifier*>(&notifier);
  ZQCONN::TimePair time{5, 6};
  const wchar_t* names[] = {L"Scan"};
  qvr::test::CallSlot<void>(n, 3, names, 1);
  qvr::test::CallSlot<void>(n, 4, names, 1);
  // CallSlot deduces the slot's signature from these arguments. The null set is therefore cast to
  // its pointer type; a bare nullptr would deduce a different parameter type.
  qvr::test::CallSlot<void>(n, 5, L"Scan", 1, static_cast<ZQPAR::Params*>(nullptr), &time);
  qvr::test::CallSlot<void>(n, 6, L"Scan", 50, &time);
  qvr::test::CallSlot<void>(n, 7, 1, 0, &time);
  qvr::test::CallSlot<void>(n, 8, L"GNRL_EV_VIRUS_FOUND", static_cast<ZQPAR::Params*>(nullptr), &time);
  qvr::test::CallSlot<void>(n, 9, &time);
  qvr::test::CallSlot<void>(n, 10, 3, 0);
  auto calls = notifier.Calls();
  ASSERT_EQ(8u, calls.size());
  const char* operations[] = {"SettingsChange", "TasksSettingsChange", "TaskStateChange", "TaskCompletionChange",
                              "ApplicationStateChange", "PublishEvent", "ApplicationPropertiesChange",
                              "RtpStateChange"};
  for (int i = 0; i < 8; ++i) {
    // Slots were called in rising order from 3, so record 0 is slot 3 and record 7 is slot 10.
    EXPECT_EQ(i + 3, calls[i].slot);
    EXPECT_EQ(operations[i], calls[i].operation);
  }
  EXPECT_EQ(50, calls[3].value1);
  EXPECT_EQ(5, calls[6].time.sec);
}

TEST(RecordingNotifier, ThrowsTheConfiguredAgentErrorFromASlotAfterRecording) {
  RecordingNotifier notifier;
  // The error belongs to slot 7 alone and stays set until it is changed. The call is recorded
  // before the throw, which is why one record exists although the caller got an exception.
  notifier.ThrowFromSlot(7, ZQSTDERR_OPERATION_FAILED);
  ZQCONN::TimePair time{0, 0};
  auto e = Catch([&] { notifier.ApplicationStateChange(1, 0, &time); });
  EXPECT_EQ(ZQSTDERR_OPERATION_FAILED, e.code);
  EXPECT_EQ("ZQSTD", e.module);
  EXPECT_EQ(1u, notifier.CallsOf("ApplicationStateChange").size());
  // Code 0 takes the error off the slot again.
  notifier.ThrowFromSlot(7, 0);
  EXPECT_FALSE(Catch([&] { notifier.ApplicationStateChange(0, 0, &time); }).thrown);
  // Slot 2 is QueryInterface. The configured error replaces its usual answer, which here would be
  // a plain refusal.
  notifier.ThrowFromSlot(2, ZQSTDERR_NO_MEMORY);
  void* out = nullptr;
  EXPECT_EQ(ZQSTDERR_NO_MEMORY, Catch([&] { notifier.QueryInterface("ZQCONN::ProfileInfo", &out); }).code);
}

TEST(RecordingNotifier, AnswersVersionAndProfileInfoOnlyOnceConfigured) {
  RecordingNotifier notifier;
  // Starts as a non-null marker, so the null found after the refusal must have been written by
  // QueryInterface.
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_FALSE(notifier.QueryInterface("ZQCONN::NodarVersionInfo", &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_FALSE(notifier.QueryInterface("ZQCONN::ProfileInfo", &out));

  notifier.SetNodarVersion(0x000B000100020003ULL);
  ASSERT_TRUE(notifier.QueryInterface("ZQCONN::NodarVersionInfo", &out));
  auto* version = static_cast<ZQCONN::NodarVersionInfo*>(out);
  EXPECT_EQ(0x000B000100020003ULL, version->GetVersion());
  // A successful query gives the caller a reference, which has to be released.
  version->Release();

  auto profile = NewParams();
  AddInt(profile.get(), L"ZQCONN_PRFO_ACTPRX_PORT", 3128);
  notifier.SetProfileInfo(profile.get());
  ASSERT_TRUE(notifier.QueryInterface("ZQCONN::ProfileInfo", &out));
  auto* info = static_cast<ZQCONN::ProfileInfo*>(out);
  Ref<ZQPAR::Params> answered;
  info->GetProfileInfo(answered.out());
  EXPECT_EQ(3128, IntOf(answered.get(), L"ZQCONN_PRFO_ACTPRX_PORT"));
  info->Release();
  // Two refused queries and two answered ones make four: refusals are recorded too.
  EXPECT_EQ(4u, notifier.CallsOf("QueryInterface").size());
  EXPECT_EQ("ZQCONN::ProfileInfo", notifier.CallsOf("QueryInterface").back().interfaceName);
}

TEST(RecordingNotifier, WaitForSeesCallsFromAnotherThreadWithinItsBound) {
  RecordingNotifier notifier;
  // Nothing has been called yet, so the wait runs to its bound of 10 and reports false.
  EXPECT_FALSE(notifier.WaitFor([](const std::vector<NotifierCall>& calls) { return !calls.empty(); }, 10));
  std::thread caller([&] { notifier.RtpStateChange(3, 0); });
  // The other thread may record before or after this wait begins. The predicate looks at the whole
  // list, so either order succeeds.
  EXPECT_TRUE(notifier.WaitFor([](const std::vector<NotifierCall>& calls) {
    return calls.size() == 1 && calls[0].value1 == 3;
  }));
  // Must be reached before the thread object goes out of scope, since destroying a joinable
  // std::thread ends the process.
  caller.join();
}

TEST(BinaryValueProbe, TellsWhetherItsBytesWereWipedBeforeRelease) {
  const unsigned char secret[] = {0x11, 0x22, 0x33};
  for (bool wipe : {false, true}) {
    // Shared with the probe, so the outcome can still be read after the last Release has destroyed
    // the probe.
    auto result = std::make_shared<BinaryProbeResult>();
    BinaryValueProbe* probe = BinaryValueProbe::Create(secret, 3, result);
    EXPECT_EQ(ZQPAR::BINARY_T, probe->GetType());
    EXPECT_EQ(3u, probe->GetSize());
    // Makes two references: the first Release below must leave the probe alive, and the second
    // ends it. The source bytes are all non-zero, so an unwiped probe cannot report zeros.
    probe->AddRef();
    if (wipe) memset(probe->GetData(), 0, probe->GetSize());
    probe->Release();
    EXPECT_FALSE(result->released);
    probe->Release();
    EXPECT_TRUE(result->released);
    EXPECT_EQ(wipe, result->allZeroAtRelease);
  }
}

}  // namespace
