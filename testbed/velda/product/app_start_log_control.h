// The simulated product's application start log, as a test or a host sees
// it through Control::AppStartLog() (testbed/velda/control.h): the start
// records the log holds, by application id.
//
// The log is reached the way the product hands it out: the remote service
// locator (VDGetRemoteServiceLocator on a "TaskManager" proxy) answers
// GetService with the log's interface id and service id. Operation name for
// the call log and the fault plan (Control::Fail): "startlog.3",
// "startlog.4" (args: start and count, low words), "startlog.5" (args: the
// id's low and high words); a forced one leaves the record as the caller
// preset it. The locator's own "locator.3" is listed in product_control.h.
//
// State is a plain table; Control::Reset empties it. A locator or a log that
// a test did not release is reported by Control::LeftBehind.
//
// Threading: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velda::testbed {

// What the log fills into a start record; every other field stays as the
// caller constructed it.
struct AppStartEntry {
  uint64_t id = 0;
  std::wstring fileName;
  std::wstring filePath;
  std::wstring fileVersion;
  std::wstring fileHashMd5;
  std::wstring productName;
  std::wstring productVersion;
  std::wstring organizationName;
  uint64_t firstStartTime = 0;  // FILETIME
  uint64_t value336 = 0;
  uint64_t value344 = 0;
  std::wstring makerCategoryId;
  int32_t fallbackTrustGroup = -1;
  int32_t trustGroup = -1;
  uint64_t categoriesTime = 0;  // FILETIME
  uint64_t customCategoryCounter = 0;
  std::vector<std::pair<uint32_t, std::wstring>> customCategories;  // type, GUID text
};

class AppStartLogControl {
 public:
  // Adds a start record, or replaces the one of the same id.
  virtual void SetStartRecord(const AppStartEntry& entry) = 0;
  // The (start, count) of every page of ids asked for (slot 4), in call
  // order. Slot 3 answers the number of records; slot 4 the ids of the
  // records at positions start to start + count - 1 in ascending id order
  // (none for a negative or past-the-end part).
  virtual std::vector<std::pair<int64_t, int64_t>> PageRequests() = 0;

 protected:
  ~AppStartLogControl() = default;
};

// The one instance, behind Control::AppStartLog().
AppStartLogControl* TheAppStartLogControl();

}  // namespace velda::testbed
