// The simulated product's GNX store of APS objects, as a test or a host sees
// it through Control::GnxApsStore() (testbed/velda/control.h): the objects
// it holds, in the order they were first set, and the chunk requests it was
// asked.
//
// The store is reached the way the product hands it out: the remote service
// locator answers GetService(0x8B8B729B, 0) with a new store object.
// Operation names for the call log and the fault plan (Control::Fail):
// "apsstore.3" (the id list), "apsstore.4" (one object's description; arg:
// the id's first byte), "apsstore.5" (a body chunk; args: start low, start
// high, size). An id the store does not hold answers 0x8000004C.
//
// A chunk answer is the body from the start offset, at most the size asked
// plus the overrun set here (0 by default): a store that answers more than
// it was asked, which its callers must not trust. The reported size
// (`fileSize`) is independent of the body, so huge objects need no memory.
// The store's add and remove events are fired through
// Control::EventSources() (testbed/velda/product/event_source_control.h).
//
// State is plain tables; Control::Reset empties them. A store object a test
// did not release is reported by Control::LeftBehind.
//
// Threading: every member may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velda::testbed {

using ApsId = std::array<uint8_t, 16>;

struct ApsStoreObject {
  ApsId id{};
  std::wstring filePath;
  uint64_t fileSize = 0;
  uint64_t addTime = 0;  // FILETIME
  std::array<uint8_t, 16> digest{};
  std::string body;
};

class GnxApsStoreControl {
 public:
  // Adds an object, or replaces the one of the same id in its place.
  virtual void SetObject(const ApsStoreObject& object) = 0;
  virtual void RemoveObject(const ApsId& id) = 0;
  // Bytes each chunk answer may carry beyond the size asked.
  virtual void SetChunkOverrun(uint32_t extra) = 0;
  // Every chunk request, as (start, size), in order.
  virtual std::vector<std::pair<uint64_t, uint32_t>> ChunkRequests() = 0;

 protected:
  ~GnxApsStoreControl() = default;
};

// The one instance, behind Control::GnxApsStore().
GnxApsStoreControl* TheGnxApsStoreControl();

}  // namespace velda::testbed
