// The simulated product's threat manager (testbed/velda/product/threat_manager_control.h).
#include "testbed/velda/product/threat_manager.h"

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "ruk/simple_object_base.h"
#include "sdk/product/threat_manager.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/product/threat_manager_control.h"

namespace velda::testbed {
namespace {

// Shared by the objects and the control below. Collections are keyed by their code, and
// operationCalls keeps the ids passed to the operations in call order.
struct ThreatState {
  std::map<int32_t, std::vector<ThreatEntry>> collections;
  std::vector<std::string> operationCalls;
  long live = 0;  // handed out, not yet released
};

// Allocated on first use and never deleted, so the counter still exists if an object is released
// late, while the process shuts down.
ThreatState& State() {
  static auto* state = new ThreatState;
  return *state;
}

void Fill(const ThreatEntry& entry, threats::ThreatItemDescription* description) {
  description->threatId = entry.threatId;
  description->status = entry.status;
  description->kind = entry.kind;
  description->qbObjectId = entry.qbObjectId;
  description->detectName = entry.detectName.c_str();
  description->objectName = entry.objectName.c_str();
  description->userName = entry.userName.c_str();
}

// Counts itself while alive.
template <class I>
class Counted : public ruk::SimpleObjectBase<ruk::NoServiceStrategy, I> {
 public:
  // Takes the lock itself, so the functions that create objects do not take it around new.
  Counted() {
    StateGuard guard(StateLock());
    ++State().live;
  }
  // Runs once the last reference is gone, so a single forgotten release keeps the object in the
  // count that CheckThreats reports.
  ~Counted() override {
    StateGuard guard(StateLock());
    --State().live;
  }
};

// Holds only the code, not a copy of the entries. A threat added after the collection was handed
// out is therefore seen by the next GetCount.
class Collection final : public Counted<threats::ICollection> {
 public:
  explicit Collection(int32_t code) : m_code(code) {}
  ruk::result_t GetCount(uint32_t* count) override {
    return Guarded([&] {
      result_t forced;
      // Comes before the argument check, so a forced result is returned even for a null pointer,
      // and the out-value stays untouched.
      if (EnterCall("collection.3", this, {}, "", &forced)) return forced;
      if (count == nullptr) return kErrInvalidArgument;
      StateGuard guard(StateLock());
      *count = static_cast<uint32_t>(State().collections[m_code].size());
      return kOk;
    });
  }
  ruk::result_t GetItem(uint32_t index, threats::ThreatItemDescription* description) override {
    return Guarded([&] {
      result_t forced;
      if (EnterCall("collection.4", this, {index}, "", &forced)) return forced;
      if (description == nullptr) return kErrInvalidArgument;
      ThreatEntry entry;
      {
        StateGuard guard(StateLock());
        // Indexing the map creates an empty vector for a code that has no threats yet, so such a
        // collection counts 0 and every index is out of range.
        const std::vector<ThreatEntry>& entries = State().collections[m_code];
        if (index >= entries.size()) return kErrOutOfRange;
        // Copied under the lock, because AddThreat on another thread can make the vector grow and
        // move its elements once the lock is released.
        entry = entries[index];
      }
      Fill(entry, description);
      return kOk;
    });
  }

 private:
  int32_t m_code;
};

class Manager final : public Counted<threats::IManager> {
 public:
  // Slots 3 to 5 answer directly without EnterCall, so they have no operation name. GetDescription
  // follows as slot 6, hence "threats.6".
  ruk::result_t Reserved3() override { return kErrNotImplemented; }
  ruk::result_t Reserved4() override { return kErrNotImplemented; }
  ruk::result_t Reserved5() override { return kErrNotImplemented; }
  ruk::result_t GetDescription(uint64_t threatId, threats::ThreatItemDescription* description) override {
    return Guarded([&] {
      result_t forced;
      // The id is logged low word first: 0x100000002 gives 2, then 1.
      if (EnterCall("threats.6", this, {static_cast<uint32_t>(threatId), static_cast<uint32_t>(threatId >> 32)}, "",
                    &forced))
        return forced;
      if (description == nullptr) return kErrInvalidArgument;
      ThreatEntry entry;
      bool found = false;
      {
        StateGuard guard(StateLock());
        // Searches in ascending order of code, then in order of insertion. If an id is in
        // collections 1 and 2, the entry of collection 1 is returned, since found blocks later
        // matches.
        for (const auto& collection : State().collections)
          for (const ThreatEntry& e : collection.second)
            if (!found && e.threatId == threatId) {
              entry = e;
              found = true;
            }
      }
      if (!found) return kErrNotFound;
      Fill(entry, description);
      return kOk;
    });
  }
  ruk::result_t GetCollection(uint32_t, uint32_t, int32_t code, threats::ICollection** out) override {
    return Guarded([&] {
      result_t forced;
      if (EnterCall("threats.7", this, {static_cast<uint32_t>(code)}, "", &forced)) return forced;
      if (out == nullptr) return kErrInvalidArgument;
      // The code alone decides, not the content: an empty quarantine still yields a collection,
      // while code 3 is refused. The first two arguments are ignored.
      if (code != threats::kCollectionTif && code != threats::kCollectionQuarantine &&
          code != threats::kCollectionBackup)
        return kErrNotFound;
      *out = new Collection(code);
      return kOk;
    });
  }
};

// Only notes what was asked for. Delete and Restore leave the collections as they are, so a
// deleted threat can still be listed afterwards.
class Operations final : public Counted<antimalware::IThreatsOperations> {
 public:
  ruk::result_t Reserved3() override { return kErrNotImplemented; }
  ruk::result_t Scan(const ruk::vector_t<uint64_t>& ids) override { return Record("threatops.4", "4", ids); }
  ruk::result_t Delete(const ruk::vector_t<uint64_t>& ids) override { return Record("threatops.5", "5", ids); }
  ruk::result_t Reserved6() override { return kErrNotImplemented; }
  // Wraps its single id in a vector to share Record with the other two; the second argument is not
  // used.
  ruk::result_t Restore(uint64_t threatId, uint32_t) override {
    ruk::vector_t<uint64_t> ids;
    ids.push_back(threatId);
    return Record("threatops.7", "7", ids);
  }

 private:
  // Recorded whatever the answer; an id no collection holds fails the call,
  // as the product refuses a threat it does not know.
  ruk::result_t Record(const char* op, const char* slot, const ruk::vector_t<uint64_t>& ids) {
    return Guarded([&] {
      result_t forced;
      // Logs the number of ids, not the ids. A forced call returns here, before anything is added
      // to operationCalls.
      if (EnterCall(op, this, {static_cast<uint32_t>(ids.size())}, "", &forced)) return forced;
      StateGuard guard(StateLock());
      bool allHeld = true;
      for (uint64_t id : ids) {
        State().operationCalls.push_back(std::string(slot) + ":" + std::to_string(id));
        // Once one id is unknown the search is skipped, but the loop goes on recording. Scan of 7
        // and 9 with only 7 held records "4:7" and "4:9" and returns kErrNotFound; an empty list
        // returns kOk.
        allHeld = allHeld && HeldLocked(id);
      }
      return allHeld ? kOk : kErrNotFound;
    });
  }
  // Takes no lock; the caller must already hold it, as Record does.
  static bool HeldLocked(uint64_t id) {
    for (const auto& collection : State().collections)
      for (const ThreatEntry& e : collection.second)
        if (e.threatId == id) return true;
    return false;
  }
};

// Leaves live alone, because objects still held will decrement it later; setting it to zero here
// would take it below zero.
void ResetThreats() {
  State().collections.clear();
  State().operationCalls.clear();
}

void CheckThreats(std::vector<std::string>& problems) {
  if (State().live != 0) problems.push_back(std::to_string(State().live) + " threat manager object(s) not released");
}

// Constructed at load, which ties both functions to the reset and the check for objects left
// behind.
StateHooks hooks(&ResetThreats, &CheckThreats);

class ThreatControl final : public ThreatManagerControl {
 public:
  void AddThreat(int32_t code, const ThreatEntry& entry) override {
    StateGuard guard(StateLock());
    // Stores a copy at the end of the collection. Ids are not compared, so duplicates are kept.
    State().collections[code].push_back(entry);
  }
  std::vector<std::string> OperationCalls() override {
    StateGuard guard(StateLock());
    return State().operationCalls;
  }
};

}  // namespace

// Each successful call makes a new object, but all of them read the same state, so two managers
// show the same threats. Both the interface id and the service id must match.
result_t GetThreatService(ruk::iid_t iid, uint32_t sid, void** out) {
  ruk::IObject* service = nullptr;
  if (iid == threats::IManager::IID && sid == threats::kSidThreatManager)
    service = static_cast<threats::IManager*>(new Manager);
  else if (iid == antimalware::IThreatsOperations::IID && sid == 0)
    service = static_cast<antimalware::IThreatsOperations*>(new Operations);
  if (service == nullptr) return kErrNotFound;
  *out = service;
  return kOk;
}

ThreatManagerControl* TheThreatManagerControl() {
  static ThreatControl control;
  return &control;
}

}  // namespace velda::testbed
