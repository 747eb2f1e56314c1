// The product installation of the build folder as an agent host that uses
// only the connector's exports meets it: nothing here takes the testbed's
// control, so the simulated product holds what its installation's data file
// says. The agent reads an item of each of the seven lists with its details
// and, where the list has them, its raw and packed files; the escrow data;
// the updater task with its local settings; and the "SW2U" policy section.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "sdk/agent/zqconn.h"
#include "sdk/agent/zqconn_encryption_info_provider.h"
#include "sdk/agent/zqconn_items_file.h"
#include "sdk/agent/zqconn_network_list.h"
#include "sdk/agent/zqpar.h"
#include "sdk/agent/zqsch.h"
#include "testbed/agent/product_installation.h"
#include "testbed/agent/recording_notifier.h"
#include "testbed/agent/simulated_agent.h"
#include "tests/connector/network_lists/params_text.h"
#include "tests/support/sdk_test_util.h"

namespace {

using qvr::test::As;
using qvr::test::Catch;
using qvr::test::ParamsText;
using qvr::test::Ref;
using qvr::testbed::agent::NotifierCall;
using qvr::testbed::agent::ProductInstallation;
using qvr::testbed::agent::RecordingNotifier;
using qvr::testbed::agent::SimulatedAgent;

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// An empty Ref stands for both a null `params` and a name that is not found. The result of
// GetValueNoThrow is not looked at, so callers test the Ref before they use it.
Ref<ZQPAR::Value> ValueOf(ZQPAR::Params* params, const wchar_t* name) {
  Ref<ZQPAR::Value> value;
  if (params != nullptr) params->GetValueNoThrow(name, value.out());
  return value;
}

// A value of another type gives "(absent)" just as a missing one does, so a comparison fails with
// readable text and no null is dereferenced. The text is copied into the returned string before
// the Ref lets go of the value.
std::wstring StringOf(ZQPAR::Params* params, const wchar_t* name) {
  Ref<ZQPAR::Value> value = ValueOf(params, name);
  if (!value || value->GetType() != ZQPAR::STRING_T) return L"(absent)";
  return As<ZQPAR::StringValue>(value.get())->GetValue();
}

// The number at the end of a path of nested Params; -1 when the path or the
// number is not there.
long NumberAt(ZQPAR::Params* params, std::initializer_list<const wchar_t*> path) {
  // Keeps the current nested Params alive between steps: `value`, from which the pointer was
  // taken, ends with each pass of the loop.
  Ref<ZQPAR::Params> held;
  for (auto name = path.begin(); name != path.end(); ++name) {
    Ref<ZQPAR::Value> value = ValueOf(params, *name);
    if (!value) return -1;
    // Only the last name may lead to a number, and each name before it must lead to another
    // Params. With {cfg, settings, unique_id}, cfg and settings are entered and unique_id is read
    // as an INT_T.
    if (name + 1 == path.end())
      return value->GetType() == ZQPAR::INT_T ? As<ZQPAR::IntValue>(value.get())->GetValue() : -1;
    if (value->GetType() != ZQPAR::PARAMS_T) return -1;
    params = As<ZQPAR::ParamsValue>(value.get())->GetValue();
    // The reference is taken before `held` drops the previous Params, because the new one lives
    // inside the old one and could go with it. `held` then owns that reference.
    params->AddRef();
    held.reset(params);
  }
  // Reached only with an empty path, since the last name of any other path returns from inside the
  // loop.
  return -1;
}

// The Params elements of the array value `name`.
std::vector<Ref<ZQPAR::Params>> ElementsOf(ZQPAR::Params* params, const wchar_t* name) {
  std::vector<Ref<ZQPAR::Params>> elements;
  Ref<ZQPAR::Value> value = ValueOf(params, name);
  if (!value || value->GetType() != ZQPAR::ARRAY_T) return elements;
  auto* array = As<ZQPAR::ArrayValue>(value.get());
  for (unsigned long i = 0; i < array->GetSize(); ++i) {
    Ref<ZQPAR::Value> item;
    array->GetAt(i, item.out());
    // Elements that are not Params are left out without an error, so the size of the result counts
    // the Params elements and not the length of the array.
    if (!item || item->GetType() != ZQPAR::PARAMS_T) continue;
    ZQPAR::Params* element = As<ZQPAR::ParamsValue>(item.get())->GetValue();
    // `item` is gone at the end of this pass, so the vector needs a reference of its own.
    element->AddRef();
    elements.emplace_back(element);
  }
  return elements;
}

// The whole content of an item file, read in chunks; "(unreadable)" when
// the file does not end as it should.
std::string Content(ZQCONN::NetworkListItemsFile* file) {
  std::string content;
  std::vector<char> buffer(64 * 1024);
  int code = ZQCONN::NLST_CHUNK_MORE;
  while (code == ZQCONN::NLST_CHUNK_MORE) {
    uint32_t got = 0;
    // The bytes gathered so far are the next offset: after one full chunk of 65536 bytes the
    // second call asks from 65536 on.
    code = file->GetFileChunk(content.size(), buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
    // Appended before the code is looked at, because the chunk that comes with NLST_CHUNK_END can
    // carry the last bytes of the file.
    content.append(buffer.data(), got);
  }
  return code == ZQCONN::NLST_CHUNK_END ? content : "(unreadable)";
}

// Brings the connector up to a running product before each test and takes it down afterwards. The
// product's files are written when `product_` is constructed, which is before SetUp loads the
// connector; SetUp then waits for the RUNNING notification, so the tests start with a product that
// answers.
class InstalledProductE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(product_.Written());
    ASSERT_TRUE(agent_.Load()) << agent_.LastError();
    ASSERT_TRUE(agent_.Init());
    root_ = agent_.CreateConnector();
    ASSERT_NE(nullptr, root_);
    ASSERT_FALSE(Catch([&] { root_->StartIntegration(&notifier_); }).thrown);
    ASSERT_TRUE(notifier_.WaitFor([](const std::vector<NotifierCall>& calls) {
      for (const NotifierCall& call : calls)
        if (call.operation == "ApplicationStateChange" && call.value1 == ZQCONN::APP_STATE_RUNNING) return true;
      return false;
    }));
    root_->GetAppSynchronizer(app_.out());
    ASSERT_TRUE(app_);
  }
  void TearDown() override {
    // gtest calls TearDown even when an assertion in SetUp failed, so there may be no connector to
    // stop.
    if (root_ == nullptr) return;
    // The synchronizer's code is in the connector's module, so this reference has to go before
    // Unload; the fixture's members are destroyed only after TearDown, which would be too late.
    app_.reset();
    EXPECT_TRUE(root_->StopIntegration());
    root_->Release();
    agent_.Deinit();
    agent_.Unload();
  }

  // Declared first, so it is constructed before the agent and destroyed after it.
  ProductInstallation product_{L""};
  SimulatedAgent agent_;
  RecordingNotifier notifier_;
  ZQCONN::Connector* root_ = nullptr;
  Ref<ZQCONN::AppSynchronizer> app_;
};

// What an item file of the row holds.
enum class FileKind { kNone, kBody, kInstalledFile, kPackage };

// One list with what its first item must show. `raw` decides how `rawBody` is read, and `rawBody`
// is null for kNone.
struct ListRow {
  const wchar_t* list;
  const wchar_t* id;  // the list's first item
  const wchar_t* valueName;
  const wchar_t* value;  // in the item's details
  FileKind raw;
  const char* rawBody;  // kBody: the stored object's body; kInstalledFile: the file's name in bin/
  bool packed;          // a package is handed out too
};

// These values mirror the installation's data, so a change to an item there has to be made here
// too.
const ListRow kLists[] = {
    {L"Quarantine", L"00000000000000a1", L"szFileTitle", L"invoice.pdf.exe", FileKind::kBody,
     "MZ the quarantined object of the installation", true},
    {L"Backup", L"00000000000000b1", L"szFileTitle", L"macro.docm", FileKind::kBody,
     "PK the backed-up object of the installation", true},
    {L"TIF", L"00000000000000c1", L"szFileTitle", L"app_core_legacy.dll", FileKind::kInstalledFile,
     "app_core_legacy.dll", false},
    {L"AppControl", L"0000000000004242", L"FileName", L"service.dll", FileKind::kNone, nullptr, true},
    {L"Device Control", L"USBSTOR\\DISK&VEN_DEMO&PROD_STICK\\0001", L"DeviceName", L"Installed USB stick",
     FileKind::kNone, nullptr, false},
    {L"Vulnerability", L"VA-2026-0001", L"ProductName", L"Demo Reader", FileKind::kNone, nullptr, false},
    {L"DataProtectionErrors", L"FLE-INSTALLED-1", L"Location", L"E:\\report.docx", FileKind::kNone, nullptr, false},
};

TEST_F(InstalledProductE2E, EveryListHoldsAnItemWhoseDetailsAndFilesTheAgentReads) {
  void* object = nullptr;
  ASSERT_TRUE(app_->QueryInterface("ZQCONN::NetworkList3", &object));
  Ref<ZQCONN::NetworkList3> list(static_cast<ZQCONN::NetworkList3*>(object));
  for (const ListRow& row : kLists) {
    const std::string label = Narrow(row.list);
    ZQSTD::TYWSTRARR ids{nullptr, 0};
    ASSERT_FALSE(Catch([&] { list->GetItemsList(row.list, 0, 0, ids); }).thrown) << label;
    // The ids are copied and the array freed before the assertions, since a failing ASSERT leaves
    // the test at once and would skip the free.
    const std::vector<std::wstring> listed(ids.items, ids.items + ids.count);
    ZQSTD_FreeArrayWSTR(&ids);
    ASSERT_FALSE(listed.empty()) << label;
    // Only the first id is fixed; the list may hold more items after it.
    EXPECT_EQ(std::wstring(row.id), listed.front()) << label;

    Ref<ZQPAR::Params> info;
    ASSERT_FALSE(Catch([&] { list->GetItemInfo(row.list, row.id, info.out()); }).thrown) << label;
    EXPECT_EQ(std::wstring(row.value), StringOf(info.get(), row.valueName)) << label;

    if (row.raw != FileKind::kNone) {
      Ref<ZQCONN::NetworkListItemsFile> file;
      const auto e = Catch([&] { list->GetItemFile(row.list, row.id, file.out()); });
      ASSERT_FALSE(e.thrown) << label << ": " << e.code;
      ASSERT_TRUE(file) << label;
      // A kBody row is compared with the text in the table, a kInstalledFile row with the bytes of
      // the named file on disk, so the latter follows whatever build is installed.
      const std::string expected =
          row.raw == FileKind::kBody
              ? std::string(row.rawBody)
              : ProductInstallation::ReadFile(ProductInstallation::ProgramFolder() + L"\\" +
                                              std::wstring(row.rawBody, row.rawBody + strlen(row.rawBody)));
      // Without this, a file that could not be read would match an empty item file and the row
      // would pass.
      ASSERT_FALSE(expected.empty()) << label;
      // Compared inside EXPECT_TRUE so that a mismatch does not print the whole binary content, as
      // EXPECT_EQ would.
      EXPECT_TRUE(Content(file.get()) == expected) << label;
    }
    if (row.packed) {
      Ref<ZQCONN::NetworkListItemsFile> file;
      const auto e = Catch([&] { list->GetItemPackedFile(row.list, row.id, file.out()); });
      ASSERT_FALSE(e.thrown) << label << ": " << e.code;
      ASSERT_TRUE(file) << label;
      Ref<ZQPAR::Params> fileInfo;
      file->GetFileInfo(fileInfo.out());
      EXPECT_EQ(L"qvr.zip", StringOf(fileInfo.get(), ZQCONN::kNlstFileName)) << label;
      // rfind with position 0 can match only at the start, so 0 means that the content begins with
      // the signature of a zip's local file header; anything else gives npos.
      EXPECT_EQ(0u, Content(file.get()).rfind("PK\x03\x04", 0)) << label << ": a zip package";
    }
  }
}

TEST_F(InstalledProductE2E, TheEscrowDataTheUpdaterTaskAndTheSw2uPolicyAreRead) {
  ZQCONN::EncryptionInfoProvider* provider = nullptr;
  ASSERT_TRUE(app_->QueryInterface("ZQCONN::EncryptionInfoProvider", reinterpret_cast<void**>(&provider)));
  ASSERT_NE(nullptr, provider);
  Ref<ZQPAR::Params> escrow;
  const auto collected = Catch([&] { provider->GetEncryptionInfo(escrow.out()); });
  // Released before the outcome is asserted, because a failing ASSERT would return with the
  // reference still held.
  provider->Release();
  ASSERT_FALSE(collected.thrown) << collected.code;
  ASSERT_TRUE(escrow);
  // The version's value is left open: any string passes, and only a missing one or one of another
  // type fails.
  EXPECT_NE(L"(absent)", StringOf(escrow.get(), L"EncDataVersion"));
  const auto devices = ElementsOf(escrow.get(), L"Devices");
  ASSERT_EQ(1u, devices.size());
  EXPECT_EQ(L"PhysicalDrive0", StringOf(devices[0].get(), L"DeviceId"));
  const auto users = ElementsOf(escrow.get(), L"Users");
  ASSERT_EQ(1u, users.size());
  EXPECT_EQ(L"CORP\\alice", StringOf(users[0].get(), L"UserWinAccountName"));

  // The updater's task reads only with the local settings the product keeps
  // for it.
  Ref<ZQCONN::TaskSettingsSynchronizer2> tasks;
  root_->GetTaskSettingsSynchronizer(tasks.out());
  ASSERT_TRUE(tasks);
  wchar_t* type = nullptr;
  ZQSCH::Task* task = nullptr;
  Ref<ZQPAR::Params> params, taskInfo;
  const auto read = Catch([&] { tasks->GetTask(L"Updater", &type, &task, params.out(), taskInfo.out()); });
  ASSERT_FALSE(read.thrown) << read.code;
  EXPECT_EQ(std::wstring(L"updater"), type != nullptr ? type : L"(null)");
  // GetTask hands over a string and a task that no Ref holds, so each is given back by hand: the
  // string through the SDK's free function after the comparison has used it, the task with delete.
  ZQSTD_FreeWSTR(type);
  delete task;
  ASSERT_TRUE(params);
  EXPECT_EQ(0xB00, NumberAt(params.get(), {L"cfg", L"settings", L"unique_id"})) << ParamsText(params.get());

  Ref<ZQCONN::SettingsSynchronizer> policy;
  root_->GetPolicySettingsSynchronizer(policy.out());
  ASSERT_TRUE(policy);
  Ref<ZQPAR::Params> section;
  ASSERT_FALSE(Catch([&] { policy->GetSection(L"SW2U", 0, section.out()); }).thrown);
  ASSERT_TRUE(section);
  // The section carries its settings record (a protection settings record).
  EXPECT_EQ(0xF5100, NumberAt(section.get(), {L"ZQPRSS_Val", L"cfg", L"ZQPRSS_Val", L"settings", L"ZQPRSS_Val",
                                              L"unique_id", L"ZQPRSS_Val"}))
      << ParamsText(section.get());
}

}  // namespace
