// The simulated product's GNX store of APS objects
// (testbed/velda/product/gnx_aps_store_control.h).
#include "testbed/velda/product/gnx_aps_store.h"

#include <algorithm>
#include <cstring>

#include "ruk/simple_object_base.h"
#include "sdk/product/gnx_aps_store.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/product/gnx_aps_store_control.h"

namespace velda::testbed {
namespace {

struct StoreState {
  std::vector<ApsStoreObject> objects;
  uint32_t overrun = 0;
  std::vector<std::pair<uint64_t, uint32_t>> chunkRequests;
  long liveStores = 0;
};

// Built on first use and never deleted, so the state can be reached from other static initialisers
// and from code that runs while statics are being destroyed.
StoreState& State() {
  static auto* state = new StoreState;
  return *state;
}

// Copies the raw id into the array type the table is keyed by, so that ids can be compared with
// ==.
ApsId IdOf(const gnx::ApsObjectId& id) {
  ApsId copy;
  std::memcpy(copy.data(), id.bytes, copy.size());
  return copy;
}

// Under the state lock.
const ApsStoreObject* Find(const ApsId& id) {
  for (const ApsStoreObject& object : State().objects)
    if (object.id == id) return &object;
  return nullptr;
}

class Store final
    : public ruk::SimpleObjectBase<ruk::NoServiceStrategy, gnx::IPersistentConfirmedAskUserObjectManager> {
 public:
  // Constructor and destructor keep liveStores equal to the number of Store objects in existence,
  // which is how CheckStore finds a reference that was not released.
  Store() {
    StateGuard guard(StateLock());
    ++State().liveStores;
  }
  ~Store() override {
    StateGuard guard(StateLock());
    --State().liveStores;
  }

  ruk::result_t GetObjectIds(ruk::vector_t<gnx::ApsObjectId>& ids) override {
    return Guarded([&] {
      result_t forced;
      if (EnterCall("apsstore.3", this, {}, "", &forced)) return forced;
      StateGuard guard(StateLock());
      for (const ApsStoreObject& object : State().objects) {
        gnx::ApsObjectId id;
        std::memcpy(id.bytes, object.id.data(), sizeof id.bytes);
        ids.push_back(id);
      }
      return kOk;
    });
  }

  ruk::result_t GetObjectInfo(const gnx::ApsObjectId& id, gnx::ApsObjectInfo& info) override {
    return Guarded([&] {
      result_t forced;
      if (EnterCall("apsstore.4", this, {id.bytes[0]}, "", &forced)) return forced;
      // The object is copied out under the lock and the answer is filled from the copy, so a
      // concurrent SetObject or RemoveObject cannot change or free the strings while they are
      // read.
      ApsStoreObject copy;
      {
        StateGuard guard(StateLock());
        const ApsStoreObject* object = Find(IdOf(id));
        if (!object) return kErrNotFound;
        copy = *object;
      }
      std::memcpy(info.m_digest, copy.digest.data(), sizeof info.m_digest);
      info.m_filePath = copy.filePath.c_str();
      info.m_fileSize = copy.fileSize;
      info.m_addTime = copy.addTime;
      return kOk;
    });
  }

  ruk::result_t GetObjectBodyChunk(const gnx::ApsObjectId& id, uint64_t start, uint32_t size,
                                   ruk::vector_t<uint8_t>& bytes) override {
    return Guarded([&] {
      result_t forced;
      // The forced result is held back rather than returned at once, because the request must
      // reach chunkRequests even when the call is made to fail. The 64-bit start is logged as two
      // words: 0x100000002 becomes 2, then 1.
      const bool failed = EnterCall(
          "apsstore.5", this, {static_cast<uint32_t>(start), static_cast<uint32_t>(start >> 32), size}, "", &forced);
      std::string body;
      uint32_t overrun = 0;
      {
        StateGuard guard(StateLock());
        State().chunkRequests.emplace_back(start, size);
        if (failed) return forced;
        const ApsStoreObject* object = Find(IdOf(id));
        if (!object) return kErrNotFound;
        overrun = State().overrun;
        // A start at or past the end leaves the body empty and still answers kOk. The test also
        // keeps the subtraction below from wrapping and substr from throwing.
        if (start < object->body.size()) {
          // Summed in 64 bits, since a size of 0xFFFFFFFF plus an overrun of 1 would wrap to 0 in
          // 32. With a 10-byte body, start 8, size 4 and overrun 2, wanted is 6 but the 2 bytes
          // left are taken; the padding below then brings the answer to 6.
          const uint64_t wanted = static_cast<uint64_t>(size) + overrun;
          body = object->body.substr(static_cast<size_t>(start),
                                     static_cast<size_t>(std::min<uint64_t>(wanted, object->body.size() - start)));
        }
      }
      // An overrunning store pads what the body lacks.
      if (overrun != 0 && body.size() < static_cast<uint64_t>(size) + overrun && !body.empty())
        body.append(static_cast<size_t>(size) + overrun - body.size(), '\xEE');
      bytes.append(reinterpret_cast<const uint8_t*>(body.data()),
                   reinterpret_cast<const uint8_t*>(body.data()) + body.size());
      return kOk;
    });
  }
};

// liveStores is left alone: a Store that outlives the reset still subtracts one when it is
// destroyed, so zeroing the count here would make it negative.
void ResetStore() {
  State().objects.clear();
  State().overrun = 0;
  State().chunkRequests.clear();
}

void CheckStore(std::vector<std::string>& problems) {
  if (State().liveStores != 0)
    problems.push_back(std::to_string(State().liveStores) + " GNX store object(s) not released");
}

StateHooks hooks(&ResetStore, &CheckStore);

class StoreControl final : public GnxApsStoreControl {
 public:
  void SetObject(const ApsStoreObject& object) override {
    StateGuard guard(StateLock());
    for (ApsStoreObject& held : State().objects)
      if (held.id == object.id) {
        held = object;
        return;
      }
    State().objects.push_back(object);
  }
  void RemoveObject(const ApsId& id) override {
    StateGuard guard(StateLock());
    auto& objects = State().objects;
    // remove_if closes the gap without reordering the rest, so GetObjectIds keeps listing the
    // remaining objects in the order they were set. An unknown id changes nothing.
    objects.erase(std::remove_if(objects.begin(), objects.end(), [&](const ApsStoreObject& o) { return o.id == id; }),
                  objects.end());
  }
  void SetChunkOverrun(uint32_t extra) override {
    StateGuard guard(StateLock());
    State().overrun = extra;
  }
  std::vector<std::pair<uint64_t, uint32_t>> ChunkRequests() override {
    StateGuard guard(StateLock());
    return State().chunkRequests;
  }
};

}  // namespace

result_t GetGnxApsStoreService(ruk::iid_t iid, uint32_t sid, void** out) {
  if (iid != gnx::IPersistentConfirmedAskUserObjectManager::IID || sid != 0) return kErrNotFound;
  // Converted to the interface pointer before it goes into the void pointer, so the caller gets
  // the address of the interface and not that of the Store class.
  gnx::IPersistentConfirmedAskUserObjectManager* store = new Store;
  *out = store;
  return kOk;
}

GnxApsStoreControl* TheGnxApsStoreControl() {
  static StoreControl control;
  return &control;
}

}  // namespace velda::testbed
