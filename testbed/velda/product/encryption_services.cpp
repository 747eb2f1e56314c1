// The simulated product's encryption services
// (testbed/velda/product/encryption_control.h).
#include "testbed/velda/product/encryption_services.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ruk/simple_object_base.h"
#include "sdk/product/encryption_services.h"
#include "sdk/product/event_receiver_interfaces.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/product/encryption_control.h"
#include "testbed/velda/product/remote_locator.h"

namespace velda::testbed {
namespace {

// The state behind all service objects and the control. accounts feeds slot 4 of the service
// provider, while the info provider uses the separate list inside escrow, so setting one leaves
// the other unchanged. errors is a vector because pages are addressed by position in insertion
// order.
struct EncryptionState {
  int32_t fdeStatus = 0;
  int32_t fleStatus = 0;
  std::map<std::wstring, EncryptionDevice> fdeDevices;
  std::map<std::wstring, EncryptionDevice> fleDevices;
  std::vector<EncryptionErrorEntry> errors;
  std::vector<EscrowAccount> accounts;
  EscrowData escrow;
  result_t acknowledgeAnswer = kOk;
  std::vector<EscrowGuid> sent;
  std::vector<std::pair<EscrowGuid, bool>> acknowledgements;
  // Not cleared by ResetEncryption, since services may outlive a reset and their destructors still
  // count down.
  long liveServices = 0;  // handed out, not yet released
};

// Never deleted, so that a service released during static destruction can still update its count.
EncryptionState& State() {
  static auto* state = new EncryptionState;
  return *state;
}

// Makes the text for the call log. Each wide character from 0x80 up becomes one '?', so a
// surrogate pair gives two. Null gives an empty text, which lets the callers narrow an id before
// anything has checked it.
std::string Narrow(const wchar_t* text) {
  std::string narrow;
  for (; text != nullptr && *text != 0; ++text) narrow += static_cast<char>(*text < 0x80 ? *text : '?');
  return narrow;
}

// The device's entry in `devices`, copied out under the lock; false when the
// product does not know it.
bool FindDevice(const std::map<std::wstring, EncryptionDevice> EncryptionState::*devices, const wchar_t* id,
                EncryptionDevice* found) {
  // The lookup below builds a std::wstring from id, which must not be done from null. The callers
  // therefore answer kErrNotFound for a null id, not kErrInvalidArgument.
  if (id == nullptr) return false;
  StateGuard guard(StateLock());
  // The member pointer selects the table, so one search serves both the full-disk devices and the
  // removable drives.
  const auto& table = State().*devices;
  auto it = table.find(id);
  if (it == table.end()) return false;
  *found = it->second;
  return true;
}

// Appends by count, so zero bytes within a key or password survive. It does not clear the target;
// each caller passes an empty list.
void Bytes(const std::string& from, ruk::vector_t<uint8_t>& to) {
  to.reserve(static_cast<uint32_t>(from.size()));
  for (char c : from) to.push_back(static_cast<uint8_t>(c));
}

// Fills the record in place, its byte strings from the list's allocator.
void FillAccount(const EscrowAccount& from, data_protection::facade::FdeAccountInfo& to, ruk::IAllocator* allocator) {
  to.winAccountName = from.winAccountName.c_str();
  to.userName = from.userName.c_str();
  // The fresh list has to be in place before Bytes runs, because Bytes only appends to the list it
  // is given.
  to.sid = ruk::vector_t<uint8_t>(allocator);
  Bytes(from.sid, to.sid);
  to.inactive = from.inactive;
  to.forceChangePassword = from.forceChangePassword;
  to.password = ruk::vector_t<uint8_t>(allocator);
  Bytes(from.password, to.password);
  to.description = from.description.c_str();
  to.creationTime = from.creationTime;
  to.passwordChangeTime = from.passwordChangeTime;
  to.passwordSource = from.passwordSource;
}

void FillDisk(const EscrowDisk& from, data_protection::facade::FdeDiskInfo& to, ruk::IAllocator* allocator) {
  to.deviceId = from.deviceId.c_str();
  // Bounded by both lengths: a 3-byte value sets elements 0 to 2 and leaves the rest as the new
  // record had them, while a value longer than the array is cut.
  for (size_t i = 0; i < sizeof to.value32 && i < from.value32.size(); ++i)
    to.value32[i] = static_cast<uint8_t>(from.value32[i]);
  to.key = ruk::vector_t<uint8_t>(allocator);
  Bytes(from.key, to.key);
  to.additionalData = ruk::vector_t<uint8_t>(allocator);
  Bytes(from.additionalData, to.additionalData);
  to.deviceType = from.deviceType;
  to.serialNumber = from.serialNumber.c_str();
  to.deviceName = from.deviceName.c_str();
  to.keyTime = from.keyTime;
}

void AppendAccounts(const std::vector<EscrowAccount>& accounts,
                    ruk::vector_t<data_protection::facade::FdeAccountInfo>& to) {
  // reserve takes the total and not the increase: a list that holds 2 accounts and gets 3 more
  // asks for room for 5.
  to.reserve(to.size() + static_cast<uint32_t>(accounts.size()));
  for (const EscrowAccount& account : accounts) FillAccount(account, to.emplace_back(), to.get_allocator());
}

// Common base of the four services. It counts the object in while it is constructed and out when
// it is destroyed, which is how CheckEncryption finds one that was not released.
template <class I>
class Service : public ruk::SimpleObjectBase<ruk::NoServiceStrategy, I> {
 public:
  Service() {
    StateGuard guard(StateLock());
    ++State().liveServices;
  }
  ~Service() override {
    StateGuard guard(StateLock());
    --State().liveServices;
  }
};

// The full-disk service over fdeStatus, fdeDevices and accounts. Apart from the reserved slots,
// each method runs EnterCall first, then checks its out-pointer, and only then reads the state.
class FdeServiceProvider final : public Service<data_protection::facade::IFdeServiceProvider> {
 public:
  // The reserved slots answer directly without EnterCall, so the fault plan has no operation to
  // force here.
  ruk::result_t Reserved3() override { return kErrNotImplemented; }
  ruk::result_t GetAccounts(ruk::vector_t<data_protection::facade::FdeAccountInfo>* accounts) override {
    return Guarded([&] {
      result_t forced;
      if (EnterCall("fdeservice.4", this, {}, "", &forced)) return forced;
      if (accounts == nullptr) return kErrInvalidArgument;
      // A snapshot taken under the lock, so that the caller's list is filled after the lock has
      // been released.
      std::vector<EscrowAccount> current;
      {
        StateGuard guard(StateLock());
        current = State().accounts;
      }
      AppendAccounts(current, *accounts);
      return kOk;
    });
  }
  ruk::result_t GetDiskStatus(const wchar_t* id, data_protection::facade::FdeDiskStatus* status) override {
    return Guarded([&] {
      result_t forced;
      if (EnterCall("fdeservice.5", this, {}, Narrow(id), &forced)) return forced;
      // Checked before the lookup, so a null status together with an unknown id answers
      // kErrInvalidArgument.
      if (status == nullptr) return kErrInvalidArgument;
      EncryptionDevice device;
      if (!FindDevice(&EncryptionState::fdeDevices, id, &device)) return kErrNotFound;
      // Reached only for a known device; otherwise the caller's record has not been written at
      // all.
      status->status = device.status;
      status->mode = device.mode;
      status->time = device.time;
      return kOk;
    });
  }
  ruk::result_t GetEncryptionStatus(int32_t* status) override {
    return Guarded([&] {
      result_t forced;
      if (EnterCall("fdeservice.6", this, {}, "", &forced)) return forced;
      if (status == nullptr) return kErrInvalidArgument;
      StateGuard guard(StateLock());
      *status = State().fdeStatus;
      return kOk;
    });
  }
  ruk::result_t GetEncryptionAvailable(const wchar_t* id, int32_t* code) override {
    return Guarded([&] {
      result_t forced;
      if (EnterCall("fdeservice.7", this, {}, Narrow(id), &forced)) return forced;
      if (code == nullptr) return kErrInvalidArgument;
      EncryptionDevice device;
      if (!FindDevice(&EncryptionState::fdeDevices, id, &device)) return kErrNotFound;
      *code = device.available;
      return kOk;
    });
  }
  ruk::result_t Reserved8() override { return kErrNotImplemented; }
  ruk::result_t GetHddBootable(const wchar_t* id, int32_t* value) override {
    return Guarded([&] {
      result_t forced;
      if (EnterCall("fdeservice.9", this, {}, Narrow(id), &forced)) return forced;
      if (value == nullptr) return kErrInvalidArgument;
      EncryptionDevice device;
      if (!FindDevice(&EncryptionState::fdeDevices, id, &device)) return kErrNotFound;
      *value = device.bootable;
      return kOk;
    });
  }
};

// Hands out the escrow data and takes the acknowledgements for it. What was sent and what was
// acknowledged are two independent lists that a test can compare.
class FdeInfoProvider final : public Service<data_protection::facade::IFdeInfoProvider> {
 public:
  ruk::result_t GetEncryptionInfoAndMarkAsSentToYV(data_protection::facade::FdeEncryptionInfo* info) override {
    return Guarded([&] {
      result_t forced;
      if (EnterCall("fdeinfo.3", this, {}, "", &forced)) return forced;
      if (info == nullptr) return kErrInvalidArgument;
      // The whole escrow is copied in one step, so version, disks and accounts belong together
      // even if SetEscrow is called while the record is being filled.
      EscrowData escrow;
      {
        StateGuard guard(StateLock());
        escrow = State().escrow;
      }
      std::copy(escrow.version.begin(), escrow.version.end(), info->version);
      // The two flags are only passed on. They do not filter the lists: with disksValid false and
      // two disks set, both disks are still handed out.
      info->disksValid = escrow.disksValid ? 1 : 0;
      info->accountsValid = escrow.accountsValid ? 1 : 0;
      info->disks.reserve(info->disks.size() + static_cast<uint32_t>(escrow.disks.size()));
      for (const EscrowDisk& disk : escrow.disks)
        FillDisk(disk, info->disks.emplace_back(), info->disks.get_allocator());
      AppendAccounts(escrow.accounts, info->accounts);
      // The lock is taken a second time, after the first guard's block has ended. The version
      // counts as sent only once everything has been filled in, and it comes from the snapshot, so
      // it is the version the caller really got.
      StateGuard guard(StateLock());
      State().sent.push_back(escrow.version);
      return kOk;
    });
  }
  ruk::result_t OnEncyptionInfoAccepted(const uint8_t* requestId) override {
    return Acknowledge("fdeinfo.4", requestId, true);
  }
  ruk::result_t OnEncyptionInfoFailed(const uint8_t* requestId) override {
    return Acknowledge("fdeinfo.5", requestId, false);
  }

 private:
  // Shared by slots 4 and 5, which differ only in the operation name and the accepted flag.
  ruk::result_t Acknowledge(const char* op, const uint8_t* requestId, bool accepted) {
    return Guarded([&] {
      result_t forced;
      if (EnterCall(op, this, {}, "", &forced)) return forced;
      if (requestId == nullptr) return kErrInvalidArgument;
      // requestId has no length of its own; the caller must supply 16 readable bytes.
      EscrowGuid guid;
      std::copy(requestId, requestId + guid.size(), guid.begin());
      StateGuard guard(StateLock());
      // Recorded before the answer is given, so an acknowledgement appears in the list even when
      // the configured answer is a failure. The id is not compared with the versions sent.
      State().acknowledgements.emplace_back(guid, accepted);
      return State().acknowledgeAnswer;
    });
  }
};

// The file-level counterpart, reading fleStatus and fleDevices. A device set only through
// SetFdeDevice is unknown here.
class FileEncryptionFacade final : public Service<IFileEncryptionFacade> {
 public:
  ruk::result_t GetEncryptionStatus(int32_t* status) override {
    return Guarded([&] {
      result_t forced;
      if (EnterCall("flefacade.3", this, {}, "", &forced)) return forced;
      if (status == nullptr) return kErrInvalidArgument;
      StateGuard guard(StateLock());
      *status = State().fleStatus;
      return kOk;
    });
  }
  ruk::result_t GetRemovableStatus(const wchar_t* id, data_protection::facade::FdeDiskStatus* status) override {
    return Guarded([&] {
      result_t forced;
      if (EnterCall("flefacade.4", this, {}, Narrow(id), &forced)) return forced;
      if (status == nullptr) return kErrInvalidArgument;
      EncryptionDevice device;
      if (!FindDevice(&EncryptionState::fleDevices, id, &device)) return kErrNotFound;
      status->status = device.status;
      status->mode = device.mode;
      status->time = device.time;
      return kOk;
    });
  }
};

// Serves the stored errors in two steps: a page of ids first, then the full entry for one id.
class ErrorsStorage final : public Service<FileEncryption::IEncryptionErrorsStorage> {
 public:
  ruk::result_t GetErrorIds(int64_t start, int64_t count, ruk::vector_t<ruk::string16_t>* ids) override {
    return Guarded([&] {
      result_t forced;
      if (EnterCall("errors.3", this, {static_cast<uint32_t>(start), static_cast<uint32_t>(count)}, "", &forced))
        return forced;
      // A negative start or count is refused here, unlike in the start log, where such a page is
      // merely clipped.
      if (ids == nullptr || start < 0 || count < 0) return kErrInvalidArgument;
      std::vector<std::wstring> page;
      {
        StateGuard guard(StateLock());
        const auto& errors = State().errors;
        // With five errors, start 1 and count 2 give positions 1 and 2, and start 1 with count 0
        // gives 1 to 4. A start past the end gives an empty page and still answers kOk.
        for (int64_t i = start; i < static_cast<int64_t>(errors.size()) && (count == 0 || i < start + count); ++i)
          page.push_back(errors[static_cast<size_t>(i)].id);
      }
      for (const std::wstring& id : page) ids->push_back(ruk::string16_t(id.c_str()));
      return kOk;
    });
  }
  ruk::result_t GetError(const ruk::string16_t& id, FileEncryption::EncryptionError* error) override {
    return Guarded([&] {
      result_t forced;
      // A string object may return null from c_str, and the comparison with std::wstring below
      // needs a real pointer.
      const wchar_t* text = id.c_str() != nullptr ? id.c_str() : L"";
      if (EnterCall("errors.4", this, {}, Narrow(text), &forced)) return forced;
      if (error == nullptr) return kErrInvalidArgument;
      EncryptionErrorEntry entry;
      {
        StateGuard guard(StateLock());
        const auto& errors = State().errors;
        // At most one entry can match, because SetFleError replaces an entry whose id is already
        // stored.
        auto it = std::find_if(errors.begin(), errors.end(), [&](const auto& e) { return e.id == text; });
        if (it == errors.end()) return kErrNotFound;
        // Copied out because the reference into the vector is only valid while the lock is held.
        entry = *it;
      }
      error->id = entry.id.c_str();
      error->time = entry.time;
      error->actionType = entry.actionType;
      error->location = entry.location.c_str();
      error->holdBack = entry.holdBack.c_str();
      error->errorType = entry.errorType;
      error->description = entry.description.c_str();
      error->ruleDescription = entry.ruleDescription.c_str();
      return kOk;
    });
  }
};

// Puts back the defaults of EncryptionState field by field; a field added to the struct has to be
// added here too, except a count of live objects.
void ResetEncryption() {
  EncryptionState& state = State();
  state.fdeStatus = 0;
  state.fleStatus = 0;
  state.fdeDevices.clear();
  state.fleDevices.clear();
  state.errors.clear();
  state.accounts.clear();
  state.escrow = EscrowData{};
  state.acknowledgeAnswer = kOk;
  state.sent.clear();
  state.acknowledgements.clear();
}

void CheckEncryption(std::vector<std::string>& problems) {
  if (State().liveServices != 0)
    problems.push_back(std::to_string(State().liveServices) + " encryption service object(s) not released");
}

// Registers the reset and the check with the framework during module initialisation.
StateHooks hooks(&ResetEncryption, &CheckEncryption);

// The test's side of the same state. It keeps no data of its own: setters replace the stored value
// under the lock and getters return copies, so a result does not change with later calls.
class EncryptionControlImpl final : public EncryptionControl {
 public:
  void SetFdeStatus(int32_t status) override {
    StateGuard guard(StateLock());
    State().fdeStatus = status;
  }
  void SetFleStatus(int32_t status) override {
    StateGuard guard(StateLock());
    State().fleStatus = status;
  }
  void SetFdeDevice(const std::wstring& id, const EncryptionDevice& device) override {
    StateGuard guard(StateLock());
    State().fdeDevices[id] = device;
  }
  void SetFleDevice(const std::wstring& id, const EncryptionDevice& device) override {
    StateGuard guard(StateLock());
    State().fleDevices[id] = device;
  }
  void SetFdeAccounts(const std::vector<EscrowAccount>& accounts) override {
    StateGuard guard(StateLock());
    State().accounts = accounts;
  }
  void SetEscrow(const EscrowData& escrow) override {
    StateGuard guard(StateLock());
    State().escrow = escrow;
  }
  void SetAcknowledgeAnswer(velda::result_t result) override {
    StateGuard guard(StateLock());
    State().acknowledgeAnswer = result;
  }
  std::vector<EscrowGuid> SentVersions() override {
    StateGuard guard(StateLock());
    return State().sent;
  }
  std::vector<std::pair<EscrowGuid, bool>> Acknowledgements() override {
    StateGuard guard(StateLock());
    return State().acknowledgements;
  }
  CallbackAnswer DriveAgentCallback(int slot, const std::string& input, const std::string& preset) override {
    CallbackAnswer answer;
    // Holds its own reference to the callback, so the object stays alive after the lock is
    // released. The call itself is made without the lock, so a callback that uses the testbed from
    // another thread is not blocked by it.
    ruk::objptr_t<product::encryption_common::IAgentCallback> callback;
    {
      StateGuard guard(StateLock());
      ruk::IObject* registered = AgentCallback();
      // No registration and a registered object without this interface are treated alike: the
      // answer is kErrNotFound with called left false.
      if (registered == nullptr ||
          registered->QueryInterface(product::encryption_common::IAgentCallback::IID, callback.VoidRef()) < 0)
        callback.reset();
    }
    if (!callback) {
      answer.result = kErrNotFound;
      return answer;
    }
    answer.called = true;
    ruk::vector_t<uint8_t> in;
    ruk::vector_t<uint8_t> out;
    Bytes(input, in);
    Bytes(preset, out);
    switch (slot) {
      case 3:
        answer.result = callback->DecryptByRemotePrivateKey(in, out);
        break;
      case 4:
        answer.result = callback->DecryptByLocalPrivateKey(in, out);
        break;
      // Slot 5 arrives here, as does every number other than 3 and 4.
      default:
        answer.result = callback->EncryptByRemotePublicKey(in, out);
        break;
    }
    // Copied whatever the result was, so a test can tell whether a failing callback left the
    // preset output alone.
    answer.output.assign(reinterpret_cast<const char*>(out.data()), out.size());
    return answer;
  }
  void SetFleError(const EncryptionErrorEntry& error) override {
    StateGuard guard(StateLock());
    auto& errors = State().errors;
    auto it = std::find_if(errors.begin(), errors.end(), [&](const auto& e) { return e.id == error.id; });
    if (it != errors.end())
      *it = error;
    else
      errors.push_back(error);
  }
};

}  // namespace

// Each successful call creates a new object that counts as live until it is released. An unknown
// id, or a sid other than 0, returns without writing *out.
result_t GetEncryptionService(ruk::iid_t iid, uint32_t sid, void** out) {
  if (sid != 0) return kErrNotFound;
  if (iid == data_protection::facade::IFdeServiceProvider::IID) {
    // Held as the interface type first, so that *out receives the address of that interface and
    // not of the implementing class.
    data_protection::facade::IFdeServiceProvider* service = new FdeServiceProvider;
    *out = service;
    return kOk;
  }
  if (iid == IFileEncryptionFacade::IID) {
    IFileEncryptionFacade* service = new FileEncryptionFacade;
    *out = service;
    return kOk;
  }
  if (iid == data_protection::facade::IFdeInfoProvider::IID) {
    data_protection::facade::IFdeInfoProvider* service = new FdeInfoProvider;
    *out = service;
    return kOk;
  }
  if (iid == FileEncryption::IEncryptionErrorsStorage::IID) {
    FileEncryption::IEncryptionErrorsStorage* service = new ErrorsStorage;
    *out = service;
    return kOk;
  }
  return kErrNotFound;
}

// Constructed on the first call, and the same object is returned from then on.
EncryptionControl* TheEncryptionControl() {
  static EncryptionControlImpl control;
  return &control;
}

}  // namespace velda::testbed
