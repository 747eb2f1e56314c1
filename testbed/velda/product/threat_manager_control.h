// The simulated product's threat manager, as a test or a host sees it
// through Control::Threats() (testbed/velda/control.h): the threat
// descriptions of the collections 1 (TIF), 2 (quarantine) and 4 (backup),
// and the ids the threat operations were asked for.
//
// The manager and the threat operations are reached the way the product
// hands them out: the remote service locator answers GetService with
// threats::IManager's id and service id 0x70A41152, or with
// antimalware::IThreatsOperations' id and 0 (sdk/product/threat_manager.h).
// Operation names for the call log and the fault plan (Control::Fail):
// "threats.6" (args: the id's low and high words), "threats.7" (args: the
// collection code), "collection.3", "collection.4" (args: the index),
// "threatops.4", "threatops.5", "threatops.7". A collection code the
// manager does not hold answers 0x8000004C, and so does an operation asked
// for a threat id no collection holds (the call is recorded all the same);
// a forced call leaves its out-values as the caller preset them.
//
// State is a plain table; Control::Reset empties it; objects a test did not
// release are reported by Control::LeftBehind.
//
// Threading: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velda::testbed {

// What the manager fills into a description; every other field stays as the
// caller constructed it.
struct ThreatEntry {
  uint64_t threatId = 0;
  uint32_t status = 0;
  uint32_t kind = 0;
  uint64_t qbObjectId = 0;
  std::string detectName;
  std::wstring objectName;
  std::wstring userName;
};

class ThreatManagerControl {
 public:
  // Appends a description to the collection `code` (1, 2 or 4).
  virtual void AddThreat(int32_t code, const ThreatEntry& entry) = 0;
  // The ids the operations' slots 4 (scan), 5 (delete) and 7 (restore) were
  // called with, in call order, as "<slot>:<id>".
  virtual std::vector<std::string> OperationCalls() = 0;

 protected:
  ~ThreatManagerControl() = default;
};

// The one instance, behind Control::Threats().
ThreatManagerControl* TheThreatManagerControl();

}  // namespace velda::testbed
