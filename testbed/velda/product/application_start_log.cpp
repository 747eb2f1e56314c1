// The simulated product's application start log and the remote service
// locator that hands it out (testbed/velda/product/app_start_log_control.h).
// The locator answers the start log only; every other service is "not
// found".
#include "sdk/product/application_start_log.h"

#include <windows.h>

#include <map>

#include "ruk/simple_object_base.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/product/app_start_log_control.h"
#include "testbed/velda/product/product_stub.h"

namespace velda::testbed {
namespace {

struct StartLogState {
  std::map<uint64_t, AppStartEntry> records;
  long liveObjects = 0;  // locators and logs handed out, not yet released
};

StartLogState& State() {
  static auto* state = new StartLogState;
  return *state;
}

// Counts itself among the objects a test must give back.
template <class I>
class CountedObject : public ruk::SimpleObjectBase<ruk::NoServiceStrategy, I> {
 public:
  CountedObject() {
    StateGuard guard(StateLock());
    ++State().liveObjects;
  }
  ~CountedObject() override {
    StateGuard guard(StateLock());
    --State().liveObjects;
  }
};

class StartLog final : public CountedObject<app_ctrl::IApplicationStartLog> {
 public:
  ruk::result_t ReservedIdList3() override { return kErrNotImplemented; }
  ruk::result_t ReservedIdList4() override { return kErrNotImplemented; }
  ruk::result_t GetStartRecord(uint64_t id, app_ctrl::AppStartRecord* record) override {
    return Guarded([&] {
      result_t forced;
      if (EnterCall("startlog.5", this, {static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32)}, "", &forced))
        return forced;
      if (record == nullptr) return kErrInvalidArgument;
      AppStartEntry entry;
      {
        StateGuard guard(StateLock());
        auto found = State().records.find(id);
        if (found == State().records.end()) return kErrNotFound;
        entry = found->second;
      }
      record->recordId = entry.id;
      record->fileName = entry.fileName.c_str();
      record->filePath = entry.filePath.c_str();
      record->firstStartTime = entry.firstStartTime;
      record->value336 = entry.value336;
      record->value344 = entry.value344;
      return kOk;
    });
  }
};

class RemoteLocator final : public CountedObject<ruk::IServiceLocator> {
 public:
  ruk::result_t GetService(ruk::iid_t iid, uint32_t sid, void** out) override {
    return Guarded([&] {
      result_t forced;
      if (EnterCall("locator.3", this, {iid, sid}, "", &forced)) return forced;
      if (out == nullptr) return kErrInvalidArgument;
      if (iid != app_ctrl::IApplicationStartLog::IID || sid != app_ctrl::kSidApplicationStartLog) return kErrNotFound;
      app_ctrl::IApplicationStartLog* log = new StartLog;
      *out = log;
      return kOk;
    });
  }
};

result_t HandOutLocator(velda::IObject*, ruk::IServiceLocator** out) {
  *out = new RemoteLocator;
  return kOk;
}

void ResetStartLog() { State().records.clear(); }

void CheckStartLog(std::vector<std::string>& problems) {
  if (State().liveObjects != 0)
    problems.push_back(std::to_string(State().liveObjects) + " start log or locator objects not released");
}

StateHooks hooks(&ResetStartLog, &CheckStartLog);
const bool kProvided = (RemoteServiceLocatorProvider() = &HandOutLocator, true);

class StartLogControl final : public AppStartLogControl {
 public:
  void SetStartRecord(const AppStartEntry& entry) override {
    StateGuard guard(StateLock());
    State().records[entry.id] = entry;
  }
};

}  // namespace

AppStartLogControl* TheAppStartLogControl() {
  static StartLogControl control;
  return &control;
}

}  // namespace velda::testbed
