// The simulated product's anti-malware, application start-log,
// application-control, GNX ask-user and encryption event sources firing their
// events, as a test or a
// host sees them through Control::EventSources() (testbed/velda/control.h).
//
// Each firing goes to every receiver subscribed to that source (the remote
// locator's sources, testbed/velda/product/remote_locator.h) that answers
// the source's event interface, one after the other, on a framework thread
// of the testbed's own that the call waits for; the answers come back in
// subscription order. A receiver that answers no such interface is skipped.
// The launch record and verdict context are built from the values given;
// their other bytes are zero.
//
// Threading: any thread but a receiver's own event call.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sdk/product/event_receiver_interfaces.h"
#include "sdk/velda/results.h"
#include "testbed/velda/product/encryption_control.h"

namespace velda::testbed {

enum class StartLogChange { kAdded, kModified, kDeleted };
enum class ErrorChange { kAdded, kModified, kRemoved };

struct LaunchVerdict {
  uint64_t id = 0;
  std::wstring text;
  std::wstring userSid;  // empty: the record's SID pointer is null
  std::wstring guidText;
  uint32_t verdict = 0;
};

class EventSourcesControl {
 public:
  virtual std::vector<result_t> FireThreatStates(const std::vector<antimalware::ThreatStorageStateChange>& batch) = 0;
  virtual std::vector<result_t> FireStartLogChange(StartLogChange change, uint64_t id) = 0;
  virtual std::vector<result_t> FireLaunchVerdict(const LaunchVerdict& launch) = 0;
  // The GNX store added (true) or removed (false) the APS object of this id.
  virtual std::vector<result_t> FireApsObjectChange(bool added, const std::array<uint8_t, 16>& id) = 0;
  // The full-disk encryption info source: the escrow data changed; the
  // service source: the disk accounts changed.
  virtual std::vector<result_t> FireEscrowChange() = 0;
  virtual std::vector<result_t> FireDiskAccountsChange() = 0;
  // The file-level encryption errors source: an error was added, modified or
  // removed (the error built from the storage's entry form).
  virtual std::vector<result_t> FireErrorChange(ErrorChange change, const EncryptionErrorEntry& error) = 0;

 protected:
  ~EventSourcesControl() = default;
};

// The one instance, behind Control::EventSources().
EventSourcesControl* TheEventSourcesControl();

}  // namespace velda::testbed
