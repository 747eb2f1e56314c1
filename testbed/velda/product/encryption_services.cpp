// The simulated product's encryption services
// (testbed/velda/product/encryption_control.h).
#include "testbed/velda/product/encryption_services.h"

#include <windows.h>

#include <map>
#include <string>

#include "ruk/simple_object_base.h"
#include "sdk/product/encryption_services.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/product/encryption_control.h"

namespace velda::testbed {
namespace {

struct EncryptionState {
  int32_t fdeStatus = 0;
  int32_t fleStatus = 0;
  std::map<std::wstring, EncryptionDevice> fdeDevices;
  std::map<std::wstring, EncryptionDevice> fleDevices;
  long liveServices = 0;  // handed out, not yet released
};

EncryptionState& State() {
  static auto* state = new EncryptionState;
  return *state;
}

std::string Narrow(const wchar_t* text) {
  std::string narrow;
  for (; text != nullptr && *text != 0; ++text) narrow += static_cast<char>(*text < 0x80 ? *text : '?');
  return narrow;
}

// The device's entry in `devices`, copied out under the lock; false when the
// product does not know it.
bool FindDevice(const std::map<std::wstring, EncryptionDevice> EncryptionState::*devices, const wchar_t* id,
                EncryptionDevice* found) {
  if (id == nullptr) return false;
  StateGuard guard(StateLock());
  const auto& table = State().*devices;
  auto it = table.find(id);
  if (it == table.end()) return false;
  *found = it->second;
  return true;
}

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

class FdeServiceProvider final : public Service<data_protection::facade::IFdeServiceProvider> {
 public:
  ruk::result_t Reserved3() override { return kErrNotImplemented; }
  ruk::result_t GetAccounts(ruk::vector_t<data_protection::facade::FdeAccountInfo>*) override {
    return kErrNotImplemented;
  }
  ruk::result_t GetDiskStatus(const wchar_t* id, data_protection::facade::FdeDiskStatus* status) override {
    return Guarded([&] {
      result_t forced;
      if (EnterCall("fdeservice.5", this, {}, Narrow(id), &forced)) return forced;
      if (status == nullptr) return kErrInvalidArgument;
      EncryptionDevice device;
      if (!FindDevice(&EncryptionState::fdeDevices, id, &device)) return kErrNotFound;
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

void ResetEncryption() {
  EncryptionState& state = State();
  state.fdeStatus = 0;
  state.fleStatus = 0;
  state.fdeDevices.clear();
  state.fleDevices.clear();
}

void CheckEncryption(std::vector<std::string>& problems) {
  if (State().liveServices != 0)
    problems.push_back(std::to_string(State().liveServices) + " encryption service object(s) not released");
}

StateHooks hooks(&ResetEncryption, &CheckEncryption);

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
};

}  // namespace

result_t GetEncryptionService(ruk::iid_t iid, uint32_t sid, void** out) {
  if (sid != 0) return kErrNotFound;
  if (iid == data_protection::facade::IFdeServiceProvider::IID) {
    data_protection::facade::IFdeServiceProvider* service = new FdeServiceProvider;
    *out = service;
    return kOk;
  }
  if (iid == IFileEncryptionFacade::IID) {
    IFileEncryptionFacade* service = new FileEncryptionFacade;
    *out = service;
    return kOk;
  }
  return kErrNotFound;
}

EncryptionControl* TheEncryptionControl() {
  static EncryptionControlImpl control;
  return &control;
}

}  // namespace velda::testbed
