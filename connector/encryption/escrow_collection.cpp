/*
 * Builds the agent's Params from the product's full-disk escrow data, and passes the agent's
 * verdict on a delivery back to the product. CollectEscrowInfo fetches disks and accounts, then
 * fills two Params side by side through Entry: the full one to return and a dump for the trace.
 * Secrets are guarded at each stage: the product's lists sit on a wiping allocator and are wiped
 * at scope end, and the agent values are wiped unless SecretValues::HandOver has run. A failure
 * gives a null result or an exception, depending on the step.
 */
#include "connector/encryption/escrow_collection.h"

#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "common/converter.h"
#include "common/params_helpers.h"
#include "common/records/framework_binding.h"
#include "common/remote_helpers.h"
#include "common/time_conversions.h"
#include "connector/encryption/request_guid.h"
#include "connector/encryption/secret_bytes.h"
#include "connector/encryption/sid_text.h"
#include "connector/encryption/wiping_allocator.h"
#include "connector/events/list_params.h"
#include "ruk/exception.h"
#include "ruk/text.h"
#include "sdk/velda/ids.h"
#include "sdk/velda/object.h"
#include "sdk/velda/results.h"

namespace encryption_info {
namespace {

using data_protection::facade::FdeAccountInfo;
using data_protection::facade::FdeDiskInfo;
using data_protection::facade::FdeEncryptionInfo;
using data_protection::facade::FdeRecoveryData;
using data_protection::facade::IFdeInfoProvider;

constexpr char kUnit[] = "encryption_info_provider_impl";
constexpr ruk::result_t kSerializingFailed = velda::kErrNotReady;

const wchar_t* Text(const ruk::string16_t& text) { return text.c_str() != nullptr ? text.c_str() : L""; }

// A time the agent's seconds cannot hold (0 among them: the product does not
// know it) is 0, never a wrapped quotient.
long Seconds(uint64_t fileTime) { return qvr::time::FileTimeToAgentSeconds(fileTime, 0); }

// Covers the capacity, not just the size, so bytes left behind the current end by longer earlier
// content go too. The list keeps its size.
void WipeVector(ruk::vector_t<uint8_t>& bytes) noexcept {
  connector::encryption_common::WipeBytes(bytes.data(), bytes.capacity());
}

// Wipes every record of a list when the scope ends, however it ends.
template <class T>
class WipeOnExit {
 public:
  explicit WipeOnExit(ruk::vector_t<T>& records) : m_records(records) {}
  // Walks the records present at scope end, including those added after the guard was made.
  // Declare the guard after its list, so that it runs while the list still exists.
  ~WipeOnExit() {
    for (T& record : m_records) WipeSecrets(record);
  }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  ruk::vector_t<T>& m_records;
};

class WipeBytesOnExit {
 public:
  explicit WipeBytesOnExit(ruk::vector_t<uint8_t>& bytes) : m_bytes(bytes) {}
  // Data and capacity are read only now, so a guard made on an empty list still reaches the block
  // that was filled later.
  ~WipeBytesOnExit() { WipeVector(m_bytes); }
  WipeBytesOnExit(const WipeBytesOnExit&) = delete;
  WipeBytesOnExit& operator=(const WipeBytesOnExit&) = delete;

 private:
  ruk::vector_t<uint8_t>& m_bytes;
};

// The agent values made of secrets while the Params are built: when the
// building fails they are wiped before the connector lets them go; once the
// Params are handed over they are the agent's.
class SecretValues {
 public:
  // expected must cover every Make call to come, because Make refuses to grow the list.
  explicit SecretValues(size_t expected) { m_values.reserve(expected); }
  // The wipe runs in the destructor's body, before the vector member drops its references, so each
  // value is still alive when its bytes are overwritten.
  ~SecretValues() {
    for (SdkPtr<ZQPAR::BinaryValue>& value : m_values)
      if (!m_handedOver) connector::encryption_common::WipeBytes(value->GetData(), value->GetSize());
  }
  SecretValues(const SecretValues&) = delete;
  SecretValues& operator=(const SecretValues&) = delete;

  // A new value holding the bytes, tracked before anyone else holds it.
  ZQPAR::BinaryValue* Make(const uint8_t* data, size_t size) {
    SdkPtr<ZQPAR::BinaryValue> value;
    ZQPAR::CreateValue(data, static_cast<unsigned long>(size), value.Receive());
    // Growing the list here could throw while the new value is not yet tracked, and its bytes
    // would be released unwiped. So a full list is refused first and the value wiped on the spot.
    if (m_values.size() == m_values.capacity()) {
      connector::encryption_common::WipeBytes(value->GetData(), value->GetSize());
      throw std::bad_alloc();
    }
    m_values.push_back(value);
    // A borrowed pointer: the tracked reference keeps the value alive after the local one is gone.
    return value.get();
  }
  // Ends the wiping for all tracked values at once; call it only when no step that can fail is
  // left.
  void HandOver() { m_handedOver = true; }

 private:
  std::vector<SdkPtr<ZQPAR::BinaryValue>> m_values;
  bool m_handedOver = false;
};

// Two Params filled side by side: the one for the agent, and the one for
// the debug dump, which shows a secret's size instead of its bytes.
struct Entry {
  SdkPtr<ZQPAR::Params> full;
  SdkPtr<ZQPAR::Params> dump;
  SecretValues* secrets = nullptr;

  // The tracker is borrowed and must outlive the entry. Secret uses it without a null check, so an
  // entry that takes secrets needs one.
  explicit Entry(SecretValues* tracked) : secrets(tracked) {
    ZQPAR_CreateParams(full.Receive());
    ZQPAR_CreateParams(dump.Receive());
  }
  void String(const wchar_t* name, const wchar_t* text) {
    list_params::AddString(full.get(), name, text);
    list_params::AddString(dump.get(), name, text);
  }
  void Int(const wchar_t* name, long number) {
    list_params::AddInt(full.get(), name, number);
    list_params::AddInt(dump.get(), name, number);
  }
  void Bool(const wchar_t* name, bool value) {
    AddBool(full.get(), name, value);
    AddBool(dump.get(), name, value);
  }
  void DateTime(const wchar_t* name, long seconds) {
    list_params::AddDateTime(full.get(), name, seconds);
    list_params::AddDateTime(dump.get(), name, seconds);
  }
  // The two forms part here: for a 32-byte key the agent gets the bytes, the dump the text "(32
  // bytes, not traced)". Anything secret has to go through this method, since the others write the
  // same value to both.
  void Secret(const wchar_t* name, const uint8_t* data, size_t size) {
    list_params::AddValue(full.get(), name, secrets->Make(data, size));
    list_params::AddString(dump.get(), name, (L"(" + std::to_wstring(size) + L" bytes, not traced)").c_str());
  }
  static void AddBool(ZQPAR::Params* params, const wchar_t* name, bool value) {
    SdkPtr<ZQPAR::BoolValue> created;
    ZQPAR::CreateValue(value, created.Receive());
    params->AddValue(name, created.get());
  }
};

// An array of entries in both forms.
struct EntryArray {
  SdkPtr<ZQPAR::ArrayValue> full;
  SdkPtr<ZQPAR::ArrayValue> dump;

  // Both arrays get their full size at once because Set stores by index and does not grow them.
  explicit EntryArray(unsigned long size) {
    full.Attach(params_helpers::CreateArrayValue());
    dump.Attach(params_helpers::CreateArrayValue());
    full->SetSize(size);
    dump->SetSize(size);
  }
  void Set(unsigned long index, Entry& entry) {
    SetItem(full.get(), index, entry.full.get());
    SetItem(dump.get(), index, entry.dump.get());
  }
  // Cuts both forms alike, so that the dump shows as many items as the agent receives.
  void Resize(unsigned long size) {
    full->SetSize(size);
    dump->SetSize(size);
  }
  void AddTo(Entry& parent, const wchar_t* name) {
    list_params::AddValue(parent.full.get(), name, full.get());
    list_params::AddValue(parent.dump.get(), name, dump.get());
  }
  static void SetItem(ZQPAR::ArrayValue* array, unsigned long index, ZQPAR::Params* params) {
    SdkPtr<ZQPAR::ParamsValue> value;
    ZQPAR::CreateValue(params, value.Receive());
    array->SetAt(index, value.get());
  }
};

// An exact, case-sensitive comparison of lengths and then contents. Two empty ids are equal, so
// disks without an id fold into one device; the size test also keeps a possibly null c_str() away
// from memcmp.
bool SameDeviceId(const ruk::string16_t& a, const ruk::string16_t& b) {
  return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.c_str(), b.c_str(), a.size() * sizeof(wchar_t)) == 0);
}

// Meant for an empty target: the reservation counts only the new bytes. Made first, it keeps the
// append from moving secret bytes from block to block.
void CopyBytes(const ruk::vector_t<uint8_t>& from, ruk::vector_t<uint8_t>& to) {
  to.reserve(from.size());
  to.append(from.begin(), from.end());
}

// The recovery record of a disk, built in place in the list (so that its
// copies of the key sit in blocks the list's wipe reaches).
void AppendRecovery(ruk::vector_t<FdeRecoveryData>& list, const FdeDiskInfo& disk, ruk::IAllocator* allocator) {
  // The record joins the list before any key byte is copied, so the caller's wipe guard already
  // covers it if a later copy throws. The reference stays good because nothing else is added to
  // the list meanwhile.
  FdeRecoveryData& recovery = list.emplace_back();
  // The byte lists take the caller's allocator before they are filled, so their blocks are wiped
  // when freed.
  recovery.additionalData = ruk::vector_t<uint8_t>(allocator);
  recovery.key = ruk::vector_t<uint8_t>(allocator);
  CopyBytes(disk.additionalData, recovery.additionalData);
  std::memcpy(recovery.value32, disk.value32, sizeof recovery.value32);
  recovery.deviceType = disk.deviceType;
  recovery.deviceName = disk.deviceName;
  CopyBytes(disk.key, recovery.key);
  recovery.keyTime = disk.keyTime;
}

// Reports through both the pointer and res: no root object or no locator gives kErrNotInitialized,
// otherwise res is the lookup's own answer. The caller tests both, as a lookup could succeed and
// still leave the pointer empty.
ruk::objptr_t<IRecoveryDataSerializer> GetRecoverySerializer(ruk::result_t& res) {
  ruk::objptr_t<IRecoveryDataSerializer> serializer;
  auto* locator =
      g_root != nullptr
          ? static_cast<ruk::IServiceLocator*>(velda::System(g_root)->PropertyGetPtr(velda::kPropServiceLocator))
          : nullptr;
  if (locator == nullptr) {
    res = velda::kErrNotInitialized;
    return serializer;
  }
  res = locator->GetService(IRecoveryDataSerializer::IID, 0, serializer.VoidRef());
  if (res < 0) serializer.reset();
  return serializer;
}

// The "Devices" block; false when there is no serializer (nothing is then
// handed over).
bool AddDevices(Entry& info, const ruk::vector_t<FdeDiskInfo>& disks, ruk::IAllocator* allocator) {
  SecretValues* const secrets = info.secrets;
  Trace(g_root, 400, "CON\tCEncryptionInfoProviderImpl::GetEncryptionInfo. Disks are valid. Count: %d",
        static_cast<int>(disks.size()));
  ruk::result_t res = 0;
  ruk::objptr_t<IRecoveryDataSerializer> serializer = GetRecoverySerializer(res);
  if (res < 0 || !serializer) {
    Trace(g_root, 300,
          "ADM\t[CEncryptionInfoProviderImpl::GetEncryptionInfo]. Can't get IRecoveryDataSerializer. Error = %terr",
          res);
    return false;
  }
  // Sized for the case that no id repeats, and cut to the real count after the loop.
  EntryArray devices(disks.size());
  // A record whose device id an earlier record has is folded into that one.
  std::vector<bool> folded(disks.size(), false);
  // The next free array slot, which falls behind k once a record is folded. For ids A, B, A the
  // first pass takes both A records, the second takes B and the third is skipped: made ends at 2
  // and the array shrinks from 3 to 2.
  unsigned long made = 0;
  for (uint32_t k = 0; k < disks.size(); ++k) {
    if (folded[k]) continue;
    const FdeDiskInfo& disk = disks[k];
    Entry entry(secrets);
    entry.String(L"DeviceId", Text(disk.deviceId));
    // This key and the descriptive fields come from the first record with the id; the keys of
    // folded records travel only inside the serialized recovery data below.
    entry.Secret(L"EncryptionKey", disk.key.data(), disk.key.size());
    // Any non-zero device type reaches the agent as 1.
    entry.Int(L"EncryptedDeviceType", disk.deviceType != 0 ? 1 : 0);
    entry.String(L"EncryptedDeviceSerialNum", Text(disk.serialNumber));
    entry.String(L"EncryptedDeviceName", Text(disk.deviceName));
    entry.DateTime(L"EncryptionKeyTime", Seconds(disk.keyTime));

    // Starts at 1 for the disk itself. For ids A, B, A, A the first pass counts 3, so the
    // reservation holds all three records and the appends below do not move them.
    uint32_t sameId = 1;
    for (uint32_t j = k + 1; j < disks.size(); ++j)
      if (!folded[j] && SameDeviceId(disks[j].deviceId, disk.deviceId)) ++sameId;
    ruk::vector_t<FdeRecoveryData> recovery(allocator);
    WipeOnExit<FdeRecoveryData> wipeRecovery(recovery);
    recovery.reserve(sameId);
    AppendRecovery(recovery, disk, allocator);
    for (uint32_t j = k + 1; j < disks.size(); ++j) {
      // The same test as in the counting loop, so exactly the counted records are appended.
      // Records before k need no look: they were emitted or folded already.
      if (folded[j] || !SameDeviceId(disks[j].deviceId, disk.deviceId)) continue;
      AppendRecovery(recovery, disks[j], allocator);
      folded[j] = true;
    }

    ruk::vector_t<uint8_t> bytes(allocator);
    WipeBytesOnExit wipeBytes(bytes);
    res = serializer->Serialize(recovery, bytes);
    if (res < 0) {
      Trace(g_root, 300, "ADM\t[CEncryptionInfoProviderImpl::GetEncryptionInfo] Cannot serialize recovery data, %terr",
            res);
      // The exception carries the fixed kSerializingFailed; the serializer's own code appears only
      // in the trace above. As the stack unwinds, the guards wipe the recovery records, the output
      // bytes and the agent values made so far.
      throw ruk::ResultCodeException(kUnit, 156, "CEncryptionInfoProviderImpl::GetEncryptionInfo",
                                     ruk::string16_t(L" Cannot serialize recovery data"), kSerializingFailed);
    }
    // One blob for the device, holding the recovery records of all disks that share its id.
    entry.Secret(L"EncryptionAdditionalData", bytes.data(), bytes.size());
    devices.Set(made++, entry);
  }
  devices.Resize(made);
  devices.AddTo(info, L"Devices");
  return true;
}

// Writes one entry per account in the product's order, without folding, so the array needs no
// resizing afterwards.
void AddUsers(Entry& info, const ruk::vector_t<FdeAccountInfo>& accounts) {
  Trace(g_root, 400, "CON\tCEncryptionInfoProviderImpl::GetEncryptionInfo. Accounts are valid. Count: %d",
        static_cast<int>(accounts.size()));
  EntryArray users(accounts.size());
  for (uint32_t k = 0; k < accounts.size(); ++k) {
    const FdeAccountInfo& account = accounts[k];
    Entry entry(info.secrets);
    entry.String(L"UserWinAccountName", Text(account.winAccountName));
    entry.String(L"UserDescription", Text(account.description));
    entry.DateTime(L"UserCreationTime", Seconds(account.creationTime));
    entry.DateTime(L"UserChangePswdTime", Seconds(account.passwordChangeTime));
    entry.String(L"UserName", Text(account.userName));
    entry.String(L"UserWinAccountSID", SidBytesToText(account.sid).c_str());
    entry.Secret(L"UserPassword", account.password.data(), account.password.size());
    // The sense is turned round: the product stores inactivity, the agent receives activity, so 0
    // becomes true.
    entry.Bool(L"UserActiveState", account.inactive == 0);
    entry.Bool(L"UserForceChangePassword", account.forceChangePassword != 0);
    // Source 1 becomes 0 for the agent, and any other value becomes 1.
    entry.Int(L"UserPasswordSource", account.passwordSource == 1 ? 0 : 1);
    users.Set(k, entry);
  }
  users.AddTo(info, L"Users");
}

// failure is a trace format that must take exactly one argument, the result code. A lookup that
// succeeds without giving a pointer counts as failed too, so callers need to test only the
// pointer.
ruk::objptr_t<IFdeInfoProvider> GetInfoProvider(const char* failure) {
  ruk::objptr_t<ruk::IServiceLocator> locator = remote_api::GetServiceLocator();
  ruk::objptr_t<IFdeInfoProvider> provider;
  const ruk::result_t res = locator->GetService(IFdeInfoProvider::IID, 0, provider.VoidRef());
  if (res < 0 || !provider) {
    Trace(g_root, 300, failure, res);
    provider.reset();
  }
  return provider;
}

}  // namespace

// Names the disk fields treated as secret. The scope guards wipe through these overloads, so a new
// secret field has to be added here to be covered.
void WipeSecrets(FdeDiskInfo& disk) noexcept {
  WipeVector(disk.key);
  WipeVector(disk.additionalData);
}

void WipeSecrets(FdeAccountInfo& account) noexcept { WipeVector(account.password); }

void WipeSecrets(FdeRecoveryData& recovery) noexcept {
  WipeVector(recovery.key);
  WipeVector(recovery.additionalData);
}

// Null means there is nothing to deliver: no provider, a failed query, or valid disks without a
// serializer. A serializer that fails throws instead. Disks or accounts the product marks as not
// valid only leave their block out, and the rest is still returned.
SdkPtr<ZQPAR::Params> CollectEscrowInfo(ruk::IAllocator* blocks) {
  Trace(g_root, 400, "CON\tCEncryptionInfoProviderImpl::GetEncryptionInfo. Called");
  // The product and the serializer grow these lists as they see fit: every
  // block they leave behind is wiped as it goes.
  const ruk::objptr_t<ruk::IAllocator> wiping = connector::encryption_common::MakeWipingAllocator(blocks);
  // The owner is declared before the lists built on this pointer, so it is still there when they
  // free their blocks.
  ruk::IAllocator* const allocator = wiping.get();
  SdkPtr<ZQPAR::Params> none;
  ruk::objptr_t<IFdeInfoProvider> provider = GetInfoProvider(
      "CON\tCEncryptionInfoProviderImpl::GetEncryptionInfo. Can't get data_protection::facade::IFdeInfoProvider "
      "interface! ruk::GetInterface return code: 0x%x");
  if (!provider) return none;

  FdeEncryptionInfo info;
  info.disks = ruk::vector_t<FdeDiskInfo>(allocator);
  info.accounts = ruk::vector_t<FdeAccountInfo>(allocator);
  // Declared after info, so both guards run before its lists are destroyed, on the early returns
  // and on an exception as well.
  WipeOnExit<FdeDiskInfo> wipeDisks(info.disks);
  WipeOnExit<FdeAccountInfo> wipeAccounts(info.accounts);
  const ruk::result_t res = provider->GetEncryptionInfoAndMarkAsSentToYV(&info);
  provider.reset();
  if (res < 0) {
    Trace(g_root, 400,
          "CON\tCEncryptionInfoProviderImpl::GetEncryptionInfo. Failed to GetEncryptionInfoAndMarkAsSentToYV. Return "
          "code: 0x%x",
          res);
    // What the failed call left is not the product's answer; nor would the
    // current accounts be: with no version and no device the agent would
    // take the escrowed devices as gone. The agent asks again.
    for (FdeDiskInfo& disk : info.disks) WipeSecrets(disk);
    for (FdeAccountInfo& account : info.accounts) WipeSecrets(account);
    return none;
  }

  // Room for two secrets per disk (the key and the recovery data) and one password per account: 3
  // disks and 2 accounts give 8. Folding disks only lowers the need. Another Secret call per entry
  // has to be counted here, or Make throws bad_alloc.
  SecretValues secrets(2 * info.disks.size() + info.accounts.size());
  // Declared after secrets and so destroyed before it: on failure the Params go first, and the
  // tracker, still holding the values, then wipes them.
  Entry result(&secrets);
  result.String(L"EncDataVersion", Text(GuidToText(info.version)));
  // A missing serializer gives up the whole answer rather than sending it without its devices.
  if (info.disksValid != 0 && !AddDevices(result, info.disks, allocator)) return none;
  if (info.accountsValid != 0) AddUsers(result, info.accounts);
  ZQParams::Trace(L"FDE", L"FDE", result.dump.get());
  // Comes after the last building and tracing step, so an exception from any of those still wipes
  // the values. From here on the bytes must survive for the agent.
  secrets.HandOver();
  return result.full;
}

// Without a provider the verdict is dropped after a trace, and the agent sees a normal return. A
// provider that answers with an error makes this throw.
void AcknowledgeEscrow(const wchar_t* requestId, bool accepted) {
  const char* name = accepted ? "OnEncyptionInfoAccepted" : "OnEncyptionInfoFailed";
  Trace(g_root, 400, "CON\tCEncryptionInfoProviderImpl::%s. Called", name);
  // The method name is joined in now, while the 0x%x stays in the text for GetInfoProvider to fill
  // with the result code.
  const std::string failure =
      std::string("CON\tCEncryptionInfoProviderImpl::") + name +
      ". Can't get data_protection::facade::IFdeInfoProvider interface! ruk::GetInterface return "
      "code: 0x%x";
  ruk::objptr_t<IFdeInfoProvider> provider = GetInfoProvider(failure.c_str());
  if (!provider) return;
  // A null request id is parsed as empty text. The parsed value stays in a local because the
  // provider is handed a pointer into it.
  const RequestGuid guid = ParseRequestGuid(ruk::text::ToString16(requestId != nullptr ? requestId : L""));
  const ruk::result_t res =
      accepted ? provider->OnEncyptionInfoAccepted(guid.data()) : provider->OnEncyptionInfoFailed(guid.data());
  // Stricter than the checks for negative results above: any code other than 0 throws, a positive
  // one included.
  if (res != 0)
    ruk::detail::ThrowResultNotEqual(
        kUnit, accepted ? 252 : 281, L"ruk::sOk",
        accepted ? L"provider->OnEncyptionInfoAccepted(requestId)" : L"provider->OnEncyptionInfoFailed(requestId)",
        res);
}

}  // namespace encryption_info
