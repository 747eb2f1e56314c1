// A network-list session through the connector's exports only, against the
// simulated product, in real time: the test takes the product's control
// before the start, so the product is empty but for the items of every kind
// it is given; the agent pages through each of the seven lists, reads one
// item's details from each list that has items and scans the quarantined
// items; then it stops and unloads.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "sdk/agent/zqconn.h"
#include "sdk/agent/zqconn_network_list.h"
#include "sdk/agent/zqpar.h"
#include "testbed/agent/product_installation.h"
#include "testbed/agent/recording_notifier.h"
#include "testbed/agent/simulated_agent.h"
#include "testbed/agent/simulated_product_control.h"
#include "testbed/velda/control.h"
#include "tests/support/sdk_test_util.h"

namespace {

using qvr::test::Catch;
using qvr::testbed::agent::NotifierCall;
using qvr::testbed::agent::ProductInstallation;
using qvr::testbed::agent::RecordingNotifier;
using qvr::testbed::agent::SimulatedAgent;

// A missing value reads "(absent)", while a value of another type reads as an empty string. The
// text is copied before Release, since the pointer from GetValue belongs to the value.
std::wstring StringOf(ZQPAR::Params* params, const wchar_t* name) {
  ZQPAR::Value* value = nullptr;
  if (params == nullptr || !params->GetValueNoThrow(name, &value) || value == nullptr) return L"(absent)";
  std::wstring text = value->GetType() == ZQPAR::STRING_T ? static_cast<ZQPAR::StringValue*>(value)->GetValue() : L"";
  value->Release();
  return text;
}

TEST(NetworkListsE2E, AnAgentPagesEachListReadsItsItemsAndScans) {
  ProductInstallation product(L"");
  ASSERT_TRUE(product.Written());
  // The product starts without its installation's items.
  ASSERT_NE(nullptr, qvr::testbed::agent::TakeSimulatedProductControl());
  SimulatedAgent agent;
  ASSERT_TRUE(agent.Load()) << agent.LastError();
  ASSERT_TRUE(agent.Init());
  ZQCONN::Connector* root = agent.CreateConnector();
  ASSERT_NE(nullptr, root);
  RecordingNotifier notifier;
  ASSERT_FALSE(Catch([&] { root->StartIntegration(&notifier); }).thrown);
  ASSERT_TRUE(notifier.WaitFor([](const std::vector<NotifierCall>& calls) {
    for (const NotifierCall& call : calls)
      if (call.operation == "ApplicationStateChange" && call.value1 == ZQCONN::APP_STATE_RUNNING) return true;
    return false;
  }));
  // Fetched only once the product is running; the entries added through it below are what the
  // lists must then show.
  velda::testbed::Control* framework = qvr::testbed::agent::LoadedSimulatedProductControl();
  ASSERT_NE(nullptr, framework);
  velda::testbed::ThreatEntry threat;
  // The ids come back as 16 lowercase hex digits: 0xC1 is listed as 00000000000000c1, and the
  // start record's 0x77 as 0000000000000077.
  threat.threatId = 0xC1;
  threat.status = 10;
  threat.objectName = L"C:\\Temp\\tif.exe";
  // The first argument settles where the entry shows up: the one added with 1 is expected under
  // TIF, the one added with 2 under Quarantine. Both share the object name, whose last part,
  // tif.exe, is the title that the TIF row expects.
  framework->Threats()->AddThreat(1, threat);
  threat.threatId = 0xC2;
  framework->Threats()->AddThreat(2, threat);
  velda::testbed::AppStartEntry start;
  start.id = 0x77;
  start.fileName = L"app.exe";
  framework->AppStartLog()->SetStartRecord(start);
  velda::testbed::DeviceEntry device;
  device.deviceId = L"USB\\1";
  device.name = L"Stick";
  framework->DeviceControl()->SetDevices({device});
  velda::testbed::VulnerabilityEntry vulnerability;
  vulnerability.id = L"VA-1";
  vulnerability.productName = L"Reader";
  framework->Vulnerabilities()->AddVulnerabilityEntry(vulnerability);

  ZQCONN::AppSynchronizer* app = nullptr;
  root->GetAppSynchronizer(&app);
  ASSERT_NE(nullptr, app);
  void* object = nullptr;
  ASSERT_TRUE(app->QueryInterface("ZQCONN::NetworkList3", &object));
  auto* list = static_cast<ZQCONN::NetworkList3*>(object);

  // Two nulls carry meaning: a null `firstId` expects an empty list, and a null `value` expects
  // GetItemInfo to succeed yet hand out no details.
  struct Row {
    const wchar_t* list;
    const wchar_t* firstId;  // null: no items
    const wchar_t* valueName;
    const wchar_t* value;
  };
  // Quarantine has to stay the first row, because the scan below runs for kRows[0] and looks for
  // that row's id.
  const Row kRows[] = {
      {L"Quarantine", L"00000000000000c2", L"szFileTitle", nullptr},  // no quarantine object: null details
      {L"Backup", nullptr, nullptr, nullptr},
      {L"TIF", L"00000000000000c1", L"szFileTitle", L"tif.exe"},
      {L"AppControl", L"0000000000000077", L"FileName", L"app.exe"},
      {L"Device Control", L"USB\\1", L"DeviceName", L"Stick"},
      {L"Vulnerability", L"VA-1", L"ProductName", L"Reader"},
      {L"DataProtectionErrors", nullptr, nullptr, nullptr},
  };
  for (const Row& row : kRows) {
    ZQSTD::TYWSTRARR ids{nullptr, 0};
    ASSERT_FALSE(Catch([&] { list->GetItemsList(row.list, 0, 0, ids); }).thrown) << row.list;
    if (row.firstId == nullptr) {
      EXPECT_EQ(0u, ids.count) << row.list;
    } else {
      // Fatal on purpose: `ids.items[0]` is read next and needs an item to be there.
      ASSERT_EQ(1u, ids.count) << row.list;
      EXPECT_EQ(std::wstring(row.firstId), ids.items[0]) << row.list;
      ZQPAR::Params* info = nullptr;
      ASSERT_FALSE(Catch([&] { list->GetItemInfo(row.list, ids.items[0], &info); }).thrown) << row.list;
      if (row.value == nullptr) {
        EXPECT_EQ(nullptr, info) << row.list;
      } else {
        EXPECT_EQ(std::wstring(row.value), StringOf(info, row.valueName)) << row.list;
      }
      if (info != nullptr) info->Release();
    }
    // Compares pointers, not text. `row` refers to an element of kRows, so this holds for the
    // first row and the scan is asked for once.
    if (row.list == kRows[0].list) {
      // Passes on the ids that were just listed, so it must come before the array is freed at the
      // end of the pass.
      EXPECT_FALSE(Catch([&] { list->DoItemsAction(row.list, L"NLAction: Scan", ids); }).thrown);
      size_t scans = 0;
      for (const auto& message : framework->Product()->Messages())
        if (message.msgClass == 0x7BBFACE7u && message.text == L"00000000000000c2") ++scans;
      EXPECT_EQ(1u, scans);
    }
    ZQSTD_FreeArrayWSTR(&ids);
  }
  // The interfaces obtained from the connector are released before the connector itself, and all
  // of them before Unload, as their code goes with the module. The notifier is a local that
  // outlives StopIntegration, so it is still there for calls made during the stop.
  list->Release();
  framework->DeviceControl()->SetDevices({});
  framework->Vulnerabilities()->Clear();
  app->Release();
  root->StopIntegration();
  root->Release();
  agent.Deinit();
  agent.Unload();
}

}  // namespace
