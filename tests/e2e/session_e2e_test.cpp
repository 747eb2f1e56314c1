// One agent session through the connector's exports only, against the
// simulated product, in real time: load, init, create, start; the product
// comes up; an event and a task state change reach the agent; the agent
// writes what it writes; the product dies and comes back; stop, release,
// deinit, unload. The agent sees the exact state sequence and nothing after
// the stop; no thread of the connector is left, the trace file holds the
// session, and nothing the connector wrote by mistake stays behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/owner.h"
#include "common/records/product_event.h"
#include "common/records/record_cast.h"
#include "sdk/agent/zqconn.h"
#include "sdk/agent/zqconn_app_firewall_hook.h"
#include "sdk/agent/zqconn_encryption_info_provider.h"
#include "sdk/agent/zqconn_items_file.h"
#include "sdk/agent/zqconn_network_list.h"
#include "sdk/agent/zqpar.h"
#include "sdk/agent/zqsch.h"
#include "sdk/agent/zqstd.h"
#include "testbed/agent/product_installation.h"
#include "testbed/agent/recording_notifier.h"
#include "testbed/agent/simulated_agent.h"
#include "testbed/agent/simulated_product_control.h"
#include "testbed/velda/control.h"
#include "tests/support/agent_sections.h"
#include "tests/support/escrow_data.h"
#include "tests/support/process_counts.h"
#include "tests/support/sdk_test_util.h"
#include "tests/support/stored_threat.h"
#include "tests/support/test_env.h"

namespace {

using qvr::test::Catch;
using qvr::test::GnxSection;
using qvr::test::OnePort;
using qvr::test::SetInt;
using qvr::testbed::agent::NotifierCall;
using qvr::testbed::agent::ProductInstallation;
using qvr::testbed::agent::RecordingNotifier;
using qvr::testbed::agent::SimulatedAgent;

constexpr uint32_t kConnectorClass = 0xF35C70CBu;
constexpr uint32_t kPublishEvent = 0x1006;
constexpr uint32_t kProfileStateChanged = 0x1000;
constexpr uint64_t kEpoch = 6213559680000000000ull;

velda::IObject* Receiver(velda::testbed::Control& framework) {
  for (const velda::testbed::ObjectInfo& info : framework.LiveObjects())
    if (info.interfaceId == 9 && info.created) return info.object;
  return nullptr;
}

// The agent's view of the application, protection and task states, in order.
std::vector<std::string> States(const std::vector<NotifierCall>& calls) {
  std::vector<std::string> states;
  for (const NotifierCall& call : calls) {
    if (call.operation == "ApplicationStateChange")
      states.push_back("app " + std::to_string(call.value1));
    else if (call.operation == "RtpStateChange")
      states.push_back("protection " + std::to_string(call.value1));
    else if (call.operation == "TaskStateChange")
      states.push_back("task " + std::to_string(call.value1));
  }
  return states;
}

// Reads an item file to its end; the bytes, or "<failed>".
std::string ReadAll(ZQCONN::NetworkListItemsFile* file) {
  std::string bytes;
  char buffer[4096];
  int code = ZQCONN::NLST_CHUNK_MORE;
  while (code == ZQCONN::NLST_CHUNK_MORE) {
    uint32_t got = 0;
    code = file->GetFileChunk(bytes.size(), buffer, sizeof buffer, &got);
    bytes.append(buffer, got);
  }
  return code == ZQCONN::NLST_CHUNK_END ? bytes : "<failed>";
}

std::wstring FileName(ZQCONN::NetworkListItemsFile* file) {
  ZQPAR::Params* info = nullptr;
  file->GetFileInfo(&info);
  std::wstring name;
  ZQPAR::Value* value = nullptr;
  if (info != nullptr && info->GetValueNoThrow(ZQCONN::kNlstFileName, &value) && value != nullptr) {
    if (value->GetType() == ZQPAR::STRING_T) name = static_cast<ZQPAR::StringValue*>(value)->GetValue();
    value->Release();
  }
  if (info != nullptr) info->Release();
  return name;
}

std::string Text(ZQPAR::Params* params, const wchar_t* name) {
  ZQPAR::Value* value = nullptr;
  std::string text;
  if (params->GetValueNoThrow(name, &value) && value != nullptr) {
    if (value->GetType() == ZQPAR::STRING_T)
      for (const wchar_t* c = static_cast<ZQPAR::StringValue*>(value)->GetValue(); *c != 0; ++c)
        text.push_back(static_cast<char>(*c));
    value->Release();
  }
  return text;
}

long IntOf(ZQPAR::Params* params, const wchar_t* name) {
  ZQPAR::Value* value = nullptr;
  long number = -1;
  if (params != nullptr && params->GetValueNoThrow(name, &value) && value != nullptr) {
    if (value->GetType() == ZQPAR::INT_T) number = static_cast<ZQPAR::IntValue*>(value)->GetValue();
    value->Release();
  }
  return number;
}

bool Has(const std::vector<NotifierCall>& calls, const std::string& operation, int value) {
  for (const NotifierCall& call : calls)
    if (call.operation == operation && call.value1 == value) return true;
  return false;
}

// Start and stop once: Wine makes some threads of its own on first use and
// keeps them, so the thread count to come back to is taken after this.
void WarmUp() {
  ProductInstallation product(L"");
  SimulatedAgent agent;
  if (!agent.Load()) return;
  ZQCONN::Connector* root = agent.CreateConnector();
  RecordingNotifier notifier;
  if (root != nullptr) {
    Catch([&] { root->StartIntegration(&notifier); });
    root->StopIntegration();
    root->Release();
  }
  agent.Deinit();
  agent.Unload();
}

// The names of the files in a folder.
std::vector<std::wstring> FilesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  const qvr::UniqueFindHandle search(::FindFirstFileW((folder + L"*").c_str(), &found));
  if (!search) return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(found.cFileName);
  } while (::FindNextFileW(search.get(), &found));
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SessionE2E, AWholeAgentSessionThroughTheExports) {
  WarmUp();
  const long threadsBefore = qvr::test::ProcessThreadCount();
  wchar_t tempFolder[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, tempFolder);
  const std::vector<std::wstring> tempBefore = FilesIn(tempFolder);
  const std::wstring traceFolder = ProductInstallation::ProgramFolder() + L"\\session-trace";
  std::vector<std::wstring> traces;
  {
    ProductInstallation product(traceFolder);
    ASSERT_TRUE(product.Written());
    // A run killed before its end left its folder: only this session's file counts.
    for (const std::wstring& old : product.TraceFiles()) ASSERT_TRUE(::DeleteFileW(old.c_str()));
    SimulatedAgent agent;
    ASSERT_TRUE(agent.Load()) << "LoadLibraryW failed: " << agent.LastError();
    long value = -1;
    ASSERT_TRUE(agent.Init(&value));
    long result = -1;
    ZQCONN::Connector* root = agent.CreateConnector(&result);
    ASSERT_NE(nullptr, root);
    RecordingNotifier notifier;
    ASSERT_FALSE(Catch([&] { root->StartIntegration(&notifier); }).thrown);

    // The product comes up.
    ASSERT_TRUE(notifier.WaitFor([](const std::vector<NotifierCall>& calls) {
      return Has(calls, "ApplicationStateChange", ZQCONN::APP_STATE_RUNNING);
    })) << "the agent never saw RUNNING";
    velda::testbed::Control* framework = qvr::testbed::agent::LoadedSimulatedProductControl();
    ASSERT_NE(nullptr, framework);
    velda::testbed::ProductControl* simulated = framework->Product();

    // A product event, sent the way the product sends it.
    velda::IObject* receiver = Receiver(*framework);
    ASSERT_NE(nullptr, receiver);
    {
      qvr::records::BindFramework(framework->Root());
      cProductEvent event;
      event.eventId = 805;
      event.severity = 3;
      event.eventTime = kEpoch + 1767225600ull * 10000000ull;
      event.description = L"a device was plugged in";
      EXPECT_EQ(
          1, framework->DeliverMessage(receiver, kConnectorClass, kPublishEvent, &event, RecordPayloadSizePointer()));
      qvr::records::BindFramework(nullptr);
    }
    EXPECT_EQ(1u, notifier.CallsOf("PublishEvent").size());

    // A task state change.
    velda::testbed::ProductProfile task;
    task.name = L"Scan_My_Computer";
    task.type = L"scan";
    task.state = 0xA0;
    task.notATask = 0;
    simulated->SetProfile(task);
    EXPECT_EQ((std::vector<velda::result_t>{0}), simulated->SendProfileMessage(kProfileStateChanged, task.name));
    ASSERT_EQ(1u, notifier.CallsOf("TaskStateChange").size());
    EXPECT_EQ(4, notifier.CallsOf("TaskStateChange")[0].value1);

    // The agent's own ports, through the hub's firewall hook.
    ZQCONN::AppSynchronizer* app = nullptr;
    root->GetAppSynchronizer(&app);
    ASSERT_NE(nullptr, app);
    void* hookObject = nullptr;
    ASSERT_TRUE(app->QueryInterface("ZQCONN::AppFirewallHook", &hookObject));
    auto* hook = static_cast<ZQCONN::AppFirewallHook*>(hookObject);
    ZQPAR::Params* ports = OnePort(8081);
    EXPECT_FALSE(Catch([&] { hook->SetupFirewallRules(ports); }).thrown);
    ports->Release();
    hook->Release();
    velda::testbed::HipsControl* hips = framework->Hips();
    ASSERT_EQ(1u, hips->SettingsReceived().size());
    ASSERT_EQ(1u, hips->SettingsReceived()[0].packetRules.size());

    // A quarantined object, fetched raw and packed.
    const qvr::test::QuarantinedThreat quarantined{0xA1,
                                                   0x0123456789ABCDEFull,
                                                   "MZ the quarantined object of the session",
                                                   L"C:\\Users\\agent\\Downloads\\report.pdf.exe",
                                                   L"agent",
                                                   "Trojan.Win32.Session"};
    const std::wstring stored = qvr::test::StoreQuarantinedThreat(framework, quarantined);
    void* listObject = nullptr;
    ASSERT_TRUE(app->QueryInterface("ZQCONN::NetworkList3", &listObject));
    auto* list = static_cast<ZQCONN::NetworkList3*>(listObject);
    std::wstring packedPath;
    {
      ZQCONN::NetworkListItemsFile* raw = nullptr;
      ASSERT_FALSE(Catch([&] { list->GetItemFile(L"Quarantine", L"00000000000000a1", &raw); }).thrown);
      ASSERT_NE(nullptr, raw);
      EXPECT_EQ(quarantined.bytes, ReadAll(raw));
      raw->Release();
      ZQCONN::NetworkListItemsFile* packed = nullptr;
      ASSERT_FALSE(Catch([&] { list->GetItemPackedFile(L"Quarantine", L"00000000000000a1", &packed); }).thrown);
      ASSERT_NE(nullptr, packed);
      EXPECT_EQ(L"qvr.zip", FileName(packed));
      const std::string zip = ReadAll(packed);
      EXPECT_EQ("PK", zip.substr(0, 2));
      packed->Release();
    }
    list->Release();
    if (!stored.empty()) ::DeleteFileW(stored.c_str());

    // Escrow data collected and acknowledged.
    framework->Encryption()->SetEscrow(qvr::test::OneDiskEscrow());
    void* providerObject = nullptr;
    ASSERT_TRUE(app->QueryInterface("ZQCONN::EncryptionInfoProvider", &providerObject));
    auto* provider = static_cast<ZQCONN::EncryptionInfoProvider*>(providerObject);
    ZQPAR::Params* escrowInfo = nullptr;
    ASSERT_FALSE(Catch([&] { provider->GetEncryptionInfo(&escrowInfo); }).thrown);
    ASSERT_NE(nullptr, escrowInfo);
    const std::string version = Text(escrowInfo, L"EncDataVersion");
    escrowInfo->Release();
    ASSERT_FALSE(version.empty());
    const std::wstring request(version.begin(), version.end());
    EXPECT_FALSE(Catch([&] { provider->OnEncyptionInfoAccepted(request.c_str()); }).thrown);
    EXPECT_EQ(1u, framework->Encryption()->Acknowledgements().size());
    provider->Release();

    // A settings section and a policy section written and read back.
    ZQCONN::SettingsSynchronizer* settings = nullptr;
    ZQCONN::SettingsSynchronizer* policy = nullptr;
    root->GetProductSettingsSynchronizer(&settings);
    root->GetPolicySettingsSynchronizer(&policy);
    ASSERT_TRUE(settings != nullptr && policy != nullptr);
    {
      ZQPAR::Params* input = nullptr;
      ZQPAR_CreateParams(&input);
      SetInt(input, L"rule", 5);
      ZQPAR::Params* left = nullptr;
      EXPECT_FALSE(Catch([&] { settings->PutSection(L"Firewall", input, &left); }).thrown);
      if (left != nullptr) left->Release();
      input->Release();
      ZQPAR::Params* read = nullptr;
      EXPECT_FALSE(Catch([&] { settings->GetSection(L"Firewall", 0, &read); }).thrown);
      EXPECT_EQ(5, IntOf(read, L"rule"));
      if (read != nullptr) read->Release();
      ZQPAR::Params* section = nullptr;
      ASSERT_FALSE(Catch([&] { policy->GetSection(L"SW2U", 0, &section); }).thrown);
      ASSERT_NE(nullptr, section);
      ZQPAR::Params* written = nullptr;
      EXPECT_FALSE(Catch([&] { policy->PutSection(L"SW2U", section, &written); }).thrown);
      if (written != nullptr) written->Release();
      section->Release();
      ZQPAR::Params* again = nullptr;
      EXPECT_FALSE(Catch([&] { policy->GetSection(L"SW2U", 0, &again); }).thrown);
      EXPECT_NE(nullptr, again);
      if (again != nullptr) again->Release();
    }
    // The GNX proxy section: routes reach the product's routing service.
    const size_t routesBefore = simulated->GnxSettingsReceived().size();
    {
      ZQPAR::Params* gnx = GnxSection();
      ZQPAR::Params* unused = nullptr;
      EXPECT_FALSE(Catch([&] { policy->PutSection(L".ZQCONN_GNX_SECTION", gnx, &unused); }).thrown);
      if (unused != nullptr) unused->Release();
      gnx->Release();
    }
    EXPECT_TRUE(qvr::test::WaitFor([&] { return simulated->GnxSettingsReceived().size() > routesBefore; }, 10000))
        << "no GNX routes reached the product";
    settings->Release();
    policy->Release();

    // A task written and read back.
    ZQCONN::TaskSettingsSynchronizer2* taskSettings = nullptr;
    root->GetTaskSettingsSynchronizer(&taskSettings);
    ASSERT_NE(nullptr, taskSettings);
    {
      wchar_t* id = nullptr;
      ASSERT_FALSE(Catch([&] { id = taskSettings->GetNewTaskId(L"ods"); }).thrown);
      ASSERT_NE(nullptr, id);
      ZQSCH::Schedule* daily = ZQSCH_CreateEverydaySchedule();
      daily->SetPeriod(1);
      daily->SetExecutionTime(0, 10, 30, 0);
      ZQSCH::Task* task = ZQSCH_CreateTask();
      task->SetSchedule(daily);
      delete daily;
      ZQPAR::Params* params = nullptr;
      ZQPAR::Params* info = nullptr;
      ZQPAR_CreateParams(&params);
      ZQPAR_CreateParams(&info);
      ZQPAR::Params* unused = nullptr;
      ZQPAR::Params* remaining = nullptr;
      EXPECT_FALSE(Catch([&] { taskSettings->PutTask(id, L"ods", task, params, info, &unused, &remaining); }).thrown);
      if (unused != nullptr) unused->Release();
      if (remaining != nullptr) remaining->Release();
      params->Release();
      info->Release();
      delete task;
      wchar_t* type = nullptr;
      ZQSCH::Task* readTask = nullptr;
      ZQPAR::Params* readParams = nullptr;
      ZQPAR::Params* readInfo = nullptr;
      EXPECT_FALSE(Catch([&] { taskSettings->GetTask(id, &type, &readTask, &readParams, &readInfo); }).thrown);
      EXPECT_NE(nullptr, readTask);
      if (type != nullptr) {
        EXPECT_EQ(std::wstring(L"ods"), type);
        ZQSTD_FreeWSTR(type);
      }
      delete readTask;
      if (readParams != nullptr) readParams->Release();
      if (readInfo != nullptr) readInfo->Release();
      bool deleted = false;
      EXPECT_FALSE(Catch([&] { deleted = taskSettings->DeleteTask(id); }).thrown);
      EXPECT_TRUE(deleted);
      ZQSTD_FreeWSTR(id);
    }
    taskSettings->Release();

    // Each of the seven lists paged, the first item of each read.
    {
      void* object = nullptr;
      ASSERT_TRUE(app->QueryInterface("ZQCONN::NetworkList3", &object));
      auto* lists = static_cast<ZQCONN::NetworkList3*>(object);
      for (const wchar_t* name : {L"Quarantine", L"Backup", L"TIF", L"AppControl", L"Device Control", L"Vulnerability",
                                  L"DataProtectionErrors"}) {
        ZQSTD::TYWSTRARR ids{nullptr, 0};
        const auto paged = Catch([&] { lists->GetItemsList(name, 0, 10, ids); });
        EXPECT_FALSE(paged.thrown) << "paging: agent error " << paged.code;
        if (ids.count > 0) {
          ZQPAR::Params* details = nullptr;
          const auto read = Catch([&] { lists->GetItemInfo(name, ids.items[0], &details); });
          EXPECT_FALSE(read.thrown) << "details: agent error " << read.code;
          if (details != nullptr) details->Release();
        }
        ZQSTD_FreeArrayWSTR(&ids);
      }
      lists->Release();
    }

    // The product dies: the agent sees it stopped and inactive.
    notifier.Clear();
    simulated->Kill();
    ASSERT_TRUE(notifier.WaitFor([](const std::vector<NotifierCall>& calls) {
      return Has(calls, "ApplicationStateChange", ZQCONN::APP_STATE_INACTIVE);
    })) << "the agent never saw the product go";
    EXPECT_TRUE(Has(notifier.Calls(), "RtpStateChange", ZQCONN::APP_RTP_STATE_STOPPED));

    // And comes back.
    simulated->Revive();
    ASSERT_TRUE(notifier.WaitFor([](const std::vector<NotifierCall>& calls) {
      return Has(calls, "ApplicationStateChange", ZQCONN::APP_STATE_RUNNING);
    })) << "the agent never saw the product return";
    // The tasks the agent listed are stopped (7), then protection stopped,
    // inactive; protection as the product reports it again, running.
    EXPECT_EQ((std::vector<std::string>{"task 7", "protection 1", "app 0", "protection 4", "app 1"}),
              States(notifier.Calls()));
    simulated->RemoveProfile(task.name);
    // The GNX routes are applied again once the product is back.
    const size_t routesAtReturn = simulated->GnxSettingsReceived().size();
    EXPECT_TRUE(qvr::test::WaitFor([&] { return simulated->GnxSettingsReceived().size() > routesAtReturn; }, 10000) ||
                routesAtReturn > routesBefore + 1)
        << "the GNX routes were not applied again";
    // The product's firewall asks for the agent's rules again after its return.
    velda::testbed::AgentFirewallSettingsCopy answer{};
    EXPECT_EQ(1, hips->RequestAgentRules(&answer, 1));
    ASSERT_EQ(1u, answer.packetRules.size());
    ASSERT_FALSE(answer.packetRules[0].firstPorts.empty());
    EXPECT_EQ(8081, answer.packetRules[0].firstPorts[0].first);
    app->Release();

    // Stop, release, deinit, unload.
    EXPECT_TRUE(root->StopIntegration());
    const size_t callsAtStop = notifier.Calls().size();
    EXPECT_EQ(1, root->Release());
    agent.Deinit();
    agent.Unload();
    EXPECT_EQ(nullptr, ::GetModuleHandleW(L"QVRCon.dll")) << "the connector stayed loaded";
    EXPECT_EQ(callsAtStop, notifier.Calls().size()) << "the agent was called after the stop";
    traces = product.TraceFiles();
    ASSERT_EQ(1u, traces.size());
    const std::string content = ProductInstallation::ReadFile(traces[0]);
    for (const char* line : {"CON\t[CProductConnector::InitProductConnector]. Init done, error code = 0x00000000",
                             "Product has been connected", "CON\tCProductConnector::OnDisconnect",
                             "CON\tCProductConnector::DeinitProductConnector started."})
      EXPECT_NE(std::string::npos, content.find(line)) << line;
  }
  // No thread of the connector runs any more.
  // Wine's thread pool keeps an idle worker for some seconds after the work
  // queue's last job; a thread of the connector's would never go.
  EXPECT_TRUE(qvr::test::WaitFor([&] { return qvr::test::ProcessThreadCount() <= threadsBefore; }, 20000))
      << "a thread is left: " << qvr::test::ProcessThreadCount() << " against " << threadsBefore;
  // No temporary file of the session is left: containers, packages and
  // their texts are all deleted.
  EXPECT_EQ(tempBefore, FilesIn(tempFolder));
}

}  // namespace
