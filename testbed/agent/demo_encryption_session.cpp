/*
 * Plays a disk encryption scenario against the simulated product and prints what the agent side
 * sees. It loads escrow data into the product, fetches it through the encryption info provider and
 * acknowledges the version received. It then raises audit, escrow, account and error changes and
 * prints the notifier calls recorded meanwhile. Keys and passwords are shown only as byte counts.
 * The run is one pass from top to bottom that ends early when the simulated product, the provider
 * or the audit receiver is missing.
 */
#include "testbed/agent/demo_encryption_session.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/records/framework_binding.h"
#include "common/records/record_cast.h"
#include "sdk/agent/zqconn_encryption_info_provider.h"
#include "sdk/agent/zqerr.h"
#include "sdk/agent/zqpar.h"
#include "testbed/velda/control.h"
#include "testbed/velda/product/payload_records.h"

namespace qvr::testbed::agent {
namespace {

constexpr uint32_t kFdeAuditClass = 0x17E5E950u;
// The Unix epoch on the FILETIME scale, which counts 100-nanosecond ticks from 1601.
constexpr uint64_t kUnixEpoch = 116444736000000000ull;

// Works per UTF-16 unit: anything from 0x80 up becomes a question mark, so a surrogate pair gives
// two. Null gives an empty string.
std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) out += static_cast<char>(*text < 0x80 ? *text : '?');
  return out;
}

// The result is a borrowed pointer, valid only while params still holds the value, so callers must
// not release it. The cast is unchecked: V has to match the type actually stored under the name.
template <class V>
V* ValueOf(ZQPAR::Params* params, const wchar_t* name) {
  ZQPAR::Value* value = nullptr;
  if (params == nullptr || !params->GetValueNoThrow(name, &value) || value == nullptr) return nullptr;
  value->Release();  // the Params keeps its own reference
  return static_cast<V*>(value);
}

std::string Text(ZQPAR::Params* params, const wchar_t* name) {
  auto* value = ValueOf<ZQPAR::StringValue>(params, name);
  return value != nullptr ? Narrow(value->GetValue()) : "(none)";
}

unsigned long Size(ZQPAR::Params* params, const wchar_t* name) {
  auto* value = ValueOf<ZQPAR::BinaryValue>(params, name);
  return value != nullptr ? value->GetSize() : 0;
}

// Each entry of an array value of Params.
std::vector<ZQPAR::Params*> Entries(ZQPAR::Params* params, const wchar_t* name) {
  // A missing array gives an empty list, since the loop tests the pointer before asking for a
  // size. Null items are skipped, so the list can be shorter than the array.
  std::vector<ZQPAR::Params*> entries;
  auto* array = ValueOf<ZQPAR::ArrayValue>(params, name);
  for (unsigned long i = 0; array != nullptr && i < array->GetSize(); ++i) {
    ZQPAR::Value* item = nullptr;
    array->GetAt(i, &item);
    if (item == nullptr) continue;
    entries.push_back(static_cast<ZQPAR::ParamsValue*>(item)->GetValue());
    item->Release();  // the array keeps its own
  }
  return entries;
}

// Consumes the caught error: the id is read before Release, which may destroy the object, so call
// this once per error and do not touch the pointer afterwards. Null gives 0.
long AgentError(ZQERR::Error* error) {
  const long code = error != nullptr ? error->GetId() : 0;
  if (error != nullptr) error->Release();
  return code;
}

// The caller's shown is a cursor into the recorded calls. With shown at 5 and 8 calls recorded,
// entries 5 to 7 are handled and shown ends at 8, so the next call continues from there. Skipped
// QueryInterface entries advance it too.
void PrintNewCalls(RecordingNotifier& notifier, size_t& shown) {
  const std::vector<NotifierCall> calls = notifier.Calls();
  for (; shown < calls.size(); ++shown) {
    const NotifierCall& call = calls[shown];
    if (call.operation == "QueryInterface") continue;
    std::printf("  agent <- %s", call.operation.c_str());
    if (call.operation == "PublishEvent") {
      std::printf("(\"%s\")", Narrow(call.text.c_str()).c_str());
      if (call.params)
        std::printf(" ListName=%s ListItemId=%s", Text(call.params.get(), L"ListName").c_str(),
                    Text(call.params.get(), L"ListItemId").c_str());
    }
    for (const std::wstring& name : call.names) std::printf(" \"%s\"", Narrow(name.c_str()).c_str());
    std::printf("\n");
  }
}

// Returns the receiver of the first entry registered for the class, or null when none is.
velda::IObject* ReceiverOf(velda::testbed::ProductControl* product, uint32_t msgClass) {
  for (const velda::MsgHandlerEntry& entry : product->RegisteredHandlers())
    if (entry.msgClass == msgClass) return entry.receiver;
  return nullptr;
}

}  // namespace

void ShowEncryptionSession(ZQCONN::AppSynchronizer* app, RecordingNotifier& notifier) {
  std::printf("Disk encryption: the escrow exchange and the encryption status:\n");
  // GetModuleHandleW finds the DLL only if the process has already loaded it, and it takes no
  // reference, so there is nothing to free.
  HMODULE framework = ::GetModuleHandleW(L"vdremote.dll");
  using ControlFn = velda::testbed::Control* (*)();
  auto controlFn =
      framework != nullptr
          ? reinterpret_cast<ControlFn>(reinterpret_cast<void*>(::GetProcAddress(framework, "VdTestControl")))
          : nullptr;
  if (controlFn == nullptr || app == nullptr) {
    std::printf("  the simulated product is not loaded: nothing to show\n");
    return;
  }
  velda::testbed::Control* control = controlFn();
  velda::testbed::EncryptionControl* encryption = control->Encryption();

  velda::testbed::EscrowData escrow;
  // Consecutive values 0x10, 0x11, 0x12 and so on differ from each other, so a changed byte order
  // would show in the printed version.
  for (size_t i = 0; i < escrow.version.size(); ++i) escrow.version[i] = static_cast<uint8_t>(0x10 + i);
  escrow.disksValid = true;
  // PhysicalDrive0 appears twice on purpose, giving two records for one drive. The first letter
  // picks the device type below: U for the USBSTOR id gives 1, the physical drive gives 0.
  for (const wchar_t* id : {L"PhysicalDrive0", L"USBSTOR\\Disk_1", L"PhysicalDrive0"}) {
    velda::testbed::EscrowDisk disk;
    disk.deviceId = id;
    disk.key = std::string(32, '\x5c');
    disk.additionalData = "recovery";
    disk.deviceType = id[0] == L'U' ? 1 : 0;
    disk.serialNumber = L"SN-0001";
    disk.deviceName = id;
    // Seconds are scaled to 100-nanosecond ticks before the epoch is added: 17672256000000000 +
    // 116444736000000000 = 134116992000000000. The ull suffixes keep the product in 64 bits.
    disk.keyTime = kUnixEpoch + 1767225600ull * 10000000ull;
    escrow.disks.push_back(disk);
  }
  escrow.accountsValid = true;
  velda::testbed::EscrowAccount account;
  account.winAccountName = L"CORP\\alice";
  account.userName = L"Alice";
  account.password = "not-printed";
  account.passwordSource = 1;
  escrow.accounts.push_back(account);
  encryption->SetEscrow(escrow);
  std::printf("  the product holds escrow data: 3 disk records (two of one drive), 1 account\n");

  ZQCONN::EncryptionInfoProvider* provider = nullptr;
  // On success the provider carries a reference, which is released after the last acknowledgement
  // call below.
  if (!app->QueryInterface("ZQCONN::EncryptionInfoProvider", reinterpret_cast<void**>(&provider)) || !provider) {
    std::printf("  the application synchronizer has no encryption info provider\n");
    return;
  }
  ZQPAR::Params* info = nullptr;
  // Agent errors arrive as thrown pointers. Catching them here lets the demo go on; info stays
  // null if the call failed before setting it, and the else branch reports that.
  try {
    provider->GetEncryptionInfo(&info);
  } catch (ZQERR::Error* error) {
    std::printf("  GetEncryptionInfo: agent error %ld\n", AgentError(error));
  }
  std::string version;
  if (info != nullptr) {
    // Copied into a string that outlives info, because the acknowledgement below needs the version
    // after info is released.
    version = Text(info, L"EncDataVersion");
    std::printf("  GetEncryptionInfo: EncDataVersion %s\n", version.c_str());
    for (ZQPAR::Params* device : Entries(info, L"Devices"))
      std::printf("    device %s: key %lu bytes, recovery data %lu bytes\n", Text(device, L"DeviceId").c_str(),
                  Size(device, L"EncryptionKey"), Size(device, L"EncryptionAdditionalData"));
    for (ZQPAR::Params* user : Entries(info, L"Users"))
      std::printf("    user %s (%s): password %lu bytes\n", Text(user, L"UserWinAccountName").c_str(),
                  Text(user, L"UserName").c_str(), Size(user, L"UserPassword"));
    info->Release();
  } else {
    std::printf("  GetEncryptionInfo: nothing handed over\n");
  }
  std::printf("  product: %u version(s) marked as sent\n", static_cast<unsigned>(encryption->SentVersions().size()));
  if (!version.empty()) {
    // Widening char by char is exact here, since Narrow leaves only characters below 0x80.
    const std::wstring request(version.begin(), version.end());
    try {
      provider->OnEncyptionInfoAccepted(request.c_str());
      std::printf("  OnEncyptionInfoAccepted(%s) returned\n", version.c_str());
    } catch (ZQERR::Error* error) {
      std::printf("  OnEncyptionInfoAccepted: agent error %ld\n", AgentError(error));
    }
    std::printf("  product: %u acknowledgement(s) received\n",
                static_cast<unsigned>(encryption->Acknowledgements().size()));
  }
  try {
    // Exercises the provider with text that cannot be parsed as a GUID. Only a thrown error prints
    // a line; a normal return stays silent.
    provider->OnEncyptionInfoAccepted(L"not a guid");
  } catch (ZQERR::Error* error) {
    std::printf("  OnEncyptionInfoAccepted(\"not a guid\"): agent error %ld\n", AgentError(error));
  }
  provider->Release();

  // Starts the cursor after the calls recorded so far, so the escrow exchange above is not printed
  // as a result of the events below.
  size_t shown = notifier.Calls().size();
  // The product's state changes before the event is delivered, so a handler that queries the
  // product while handling it finds the new status.
  encryption->SetFdeStatus(3);
  encryption->SetFdeDevice(L"USBSTOR\\Disk_1", velda::testbed::EncryptionDevice{3, 1, 0, 0, 0});
  std::printf(" the product finishes encrypting the removable drive (a full-disk audit event):\n");
  velda::IObject* receiver = ReceiverOf(control->Product(), kFdeAuditClass);
  if (receiver == nullptr) {
    std::printf("  the connector has no receiver for the full-disk audit events\n");
    return;
  }
  // Bound only after the early return above, so no path leaves the binding behind. The inner block
  // ends the event record's lifetime before the framework is unbound.
  qvr::records::BindFramework(control->Root());
  {
    velda::testbed::cFdeAuditEventRecord event;
    event.operation = 16;
    event.deviceKind = 1;
    event.hardwareId = L"USBSTOR\\Disk_1";
    const velda::result_t answer =
        control->DeliverMessage(receiver, kFdeAuditClass, 3, &event, RecordPayloadSizePointer());
    std::printf("  audit event 16: answered 0x%08x\n", static_cast<unsigned>(answer));
  }
  qvr::records::BindFramework(nullptr);
  PrintNewCalls(notifier, shown);
  std::printf(" the product's escrow data and disk accounts change, and a file-level encryption error is added:\n");
  encryption->SetFdeAccounts({account});
  control->EventSources()->FireEscrowChange();
  control->EventSources()->FireDiskAccountsChange();
  velda::testbed::EncryptionErrorEntry error;
  error.id = L"FLE-ERR-1";
  error.errorType = 1;
  error.actionType = 2;
  error.location = L"E:\\report.docx";
  // The error is stored before its change is fired, so it can already be looked up in the product
  // when listeners hear of it.
  encryption->SetFleError(error);
  control->EventSources()->FireErrorChange(velda::testbed::ErrorChange::kAdded, error);
  PrintNewCalls(notifier, shown);
  // The agent re-reads the application properties, which carry the
  // computer's encryption status.
  ZQPAR::Params* properties = nullptr;
  try {
    app->GetApplicationProperties(&properties);
    // A call that does not throw may still leave the pointer null, so both the message and the
    // release test it.
    std::printf("  GetApplicationProperties returned %s\n", properties != nullptr ? "the properties" : "nothing");
    if (properties != nullptr) properties->Release();
  } catch (ZQERR::Error* error) {
    std::printf("  GetApplicationProperties: agent error %ld\n", AgentError(error));
  }
}

}  // namespace qvr::testbed::agent
