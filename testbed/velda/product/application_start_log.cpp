// The simulated product's application start log
// (testbed/velda/product/app_start_log_control.h).
#include "testbed/velda/product/application_start_log.h"

#include <windows.h>

#include <map>

#include "ruk/simple_object_base.h"
#include "sdk/product/application_start_log.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/product/app_start_log_control.h"

namespace velda::testbed {
namespace {

// The one table shared by every StartLog object and the control. The map keeps the records sorted
// by id, and that order defines the positions GetRecordIds pages through.
struct StartLogState {
  std::map<uint64_t, AppStartEntry> records;
  std::vector<std::pair<int64_t, int64_t>> pageRequests;
  // ResetStartLog leaves this alone: it counts real objects, and setting it to 0 while one is
  // alive would take it to -1 on release.
  long liveLogs = 0;  // handed out, not yet released
};

// Allocated on first use and never deleted, so a log released during static destruction still
// finds its state.
StartLogState& State() {
  static auto* state = new StartLogState;
  return *state;
}

class StartLog final : public ruk::SimpleObjectBase<ruk::NoServiceStrategy, app_ctrl::IApplicationStartLog> {
 public:
  StartLog() {
    StateGuard guard(StateLock());
    ++State().liveLogs;
  }
  ~StartLog() override {
    StateGuard guard(StateLock());
    --State().liveLogs;
  }

  ruk::result_t GetRecordCount(uint64_t* count) override {
    return Guarded([&] {
      result_t forced;
      // EnterCall comes before the argument check in each operation, so a call with a null pointer
      // still passes through it. When it returns true, the forced result ends the call before
      // anything is written.
      if (EnterCall("startlog.3", this, {}, "", &forced)) return forced;
      if (count == nullptr) return kErrInvalidArgument;
      StateGuard guard(StateLock());
      *count = State().records.size();
      return kOk;
    });
  }
  ruk::result_t GetRecordIds(int64_t start, int64_t count, ruk::vector_t<uint64_t>* ids) override {
    return Guarded([&] {
      result_t forced;
      if (EnterCall("startlog.4", this, {static_cast<uint32_t>(start), static_cast<uint32_t>(count)}, "", &forced))
        return forced;
      if (ids == nullptr) return kErrInvalidArgument;
      StateGuard guard(StateLock());
      // Noted with the full 64-bit values, while the call's arguments above hold only the low
      // words. A forced call or one with a null list is not noted.
      State().pageRequests.emplace_back(start, count);
      int64_t position = 0;
      for (const auto& record : State().records) {
        // With three records, start -1 and count 2, position 0 passes (0 + 1 < 2) and position 1
        // does not, so one id is returned. Comparing the difference avoids the sum start + count,
        // which could overflow for a huge count. The ids are added behind whatever the list
        // already holds.
        if (position >= start && position - start < count) ids->push_back(record.first);
        ++position;
      }
      return kOk;
    });
  }
  ruk::result_t GetStartRecord(uint64_t id, app_ctrl::AppStartRecord* record) override {
    return Guarded([&] {
      result_t forced;
      if (EnterCall("startlog.5", this, {static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32)}, "", &forced))
        return forced;
      if (record == nullptr) return kErrInvalidArgument;
      // The entry is copied under the lock and the caller's record filled after its release, so
      // the lock is not held while the caller's strings and list grow.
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
      record->fileVersion = entry.fileVersion.c_str();
      record->fileHashMd5 = entry.fileHashMd5.c_str();
      record->productName = entry.productName.c_str();
      record->productVersion = entry.productVersion.c_str();
      record->organizationName = entry.organizationName.c_str();
      record->firstStartTime = entry.firstStartTime;
      record->value336 = entry.value336;
      record->value344 = entry.value344;
      record->makerCategoryId = entry.makerCategoryId.c_str();
      record->fallbackTrustGroup = entry.fallbackTrustGroup;
      record->trustGroup = entry.trustGroup;
      record->categoriesTime = entry.categoriesTime;
      record->customCategoryCounter = entry.customCategoryCounter;
      // Categories are appended, so any the record already holds stay in front of them.
      for (const auto& category : entry.customCategories) {
        app_ctrl::AppStartCategory added;
        added.type = category.first;
        added.id = category.second.c_str();
        record->customCategories.push_back(added);
      }
      return kOk;
    });
  }
};

void ResetStartLog() {
  State().records.clear();
  State().pageRequests.clear();
}

void CheckStartLog(std::vector<std::string>& problems) {
  if (State().liveLogs != 0) problems.push_back(std::to_string(State().liveLogs) + " start log object(s) not released");
}

// Constructing this object during module initialisation hands both functions to the framework.
StateHooks hooks(&ResetStartLog, &CheckStartLog);

class StartLogControl final : public AppStartLogControl {
 public:
  void SetStartRecord(const AppStartEntry& entry) override {
    StateGuard guard(StateLock());
    State().records[entry.id] = entry;
  }
  std::vector<std::pair<int64_t, int64_t>> PageRequests() override {
    StateGuard guard(StateLock());
    return State().pageRequests;
  }
};

}  // namespace

result_t GetAppStartLogService(ruk::iid_t iid, uint32_t sid, void** out) {
  if (iid != app_ctrl::IApplicationStartLog::IID || sid != app_ctrl::kSidApplicationStartLog) return kErrNotFound;
  // Converted to the interface type before it is stored, because the caller turns the void pointer
  // back into that interface and needs exactly its address.
  app_ctrl::IApplicationStartLog* log = new StartLog;
  *out = log;
  return kOk;
}

AppStartLogControl* TheAppStartLogControl() {
  static StartLogControl control;
  return &control;
}

}  // namespace velda::testbed
