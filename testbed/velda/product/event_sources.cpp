// The simulated product's event firing (testbed/velda/product/event_source_control.h).
#include <cstring>
#include <thread>

#include "ruk/objptr.h"
#include "sdk/product/gnx_aps_store.h"
#include "sdk/product/encryption_services.h"
#include "sdk/product/remote_services.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/product/event_source_control.h"
#include "testbed/velda/product/remote_locator.h"

namespace velda::testbed {
namespace {

// Calls `event` with each subscriber of `source` that answers I, on a
// thread of its own; the answers in subscription order.
template <class I, class Event>
std::vector<result_t> Fire(uint32_t source, Event&& event) {
  // The receiver list is complete before the first event goes out, so a subscription made or
  // dropped during an event call does not change who is called. The references held here last
  // until Fire returns.
  std::vector<ruk::objptr_t<ruk::IObject>> receivers;
  for (ruk::IObject* receiver : HeldSubscribers(source)) {
    ruk::objptr_t<ruk::IObject> held;
    // Attach takes over the reference that comes with the pointer. The push_back below adds the
    // list's own, and held gives its one back at the end of the iteration.
    held.Attach(receiver);
    receivers.push_back(held);
  }
  std::vector<result_t> answers;
  // The thread works on this frame's receivers, answers and event by reference. The answers need
  // no lock, because this function does not read them until after the join.
  std::thread thread([&] {
    for (const auto& receiver : receivers) {
      ruk::objptr_t<I> events;
      // A skipped receiver leaves no gap: with three subscribers of which the second does not
      // answer I, the result has two entries and answers[1] is the third subscriber's.
      if (receiver->QueryInterface(I::IID, events.VoidRef()) < 0 || !events) continue;
      // The answer is stored unchecked, so a failure code is recorded like a success and the next
      // receiver is still called.
      answers.push_back(Guarded([&] { return event(events.get()); }));
    }
  });
  // The join must come before the return, since the thread uses locals of this function and of its
  // caller. A receiver that blocks in its event call therefore blocks the firing call too.
  thread.join();
  return answers;
}

// Holds no state: each method picks a source and its event interface, builds the arguments as
// locals, and leaves the delivery to Fire. The locals may be lent to receivers by pointer because
// Fire returns only after the last event call.
class SourcesControl final : public EventSourcesControl {
 public:
  std::vector<result_t> FireThreatStates(const std::vector<antimalware::ThreatStorageStateChange>& batch) override {
    // Converted once, ahead of the firing. An empty batch is still fired, as an empty list.
    ruk::vector_t<antimalware::ThreatStorageStateChange> changes;
    for (const auto& change : batch) changes.push_back(change);
    return Fire<antimalware::IThreatEvents>(product::kSourceThreats, [&](antimalware::IThreatEvents* events) {
      return events->OnThreatsStateChanged(changes);
    });
  }
  std::vector<result_t> FireStartLogChange(StartLogChange change, uint64_t id) override {
    return Fire<app_ctrl::IApplicationStartLogEvents>(product::kSourceAppStartLog,
                                                      [&](app_ctrl::IApplicationStartLogEvents* events) {
                                                        switch (change) {
                                                          case StartLogChange::kAdded:
                                                            return events->OnRecordAdded(id);
                                                          case StartLogChange::kModified:
                                                            return events->OnRecordModified(id);
                                                          default:
                                                            return events->OnRecordDeleted(id);
                                                        }
                                                      });
  }
  std::vector<result_t> FireLaunchVerdict(const LaunchVerdict& launch) override {
    // The record and the context borrow their text from launch, so the pointers are good only
    // during the event call.
    app_ctrl::AppLaunchRecord record;
    record.id = launch.id;
    record.text = launch.text.c_str();
    // Only the SID turns into null when empty; an empty text or guidText is passed as a pointer to
    // an empty string.
    record.userSid = launch.userSid.empty() ? nullptr : launch.userSid.c_str();
    app_ctrl::AppVerdictContext context;
    context.guidText = launch.guidText.c_str();
    return Fire<app_ctrl::IEnterpriseApplicationControlEvents>(
        product::kSourceAppControl, [&](app_ctrl::IEnterpriseApplicationControlEvents* events) {
          return events->OnLaunchVerdict(record, context, launch.verdict);
        });
  }
  std::vector<result_t> FireApsObjectChange(bool added, const std::array<uint8_t, 16>& id) override {
    gnx::ApsObjectId objectId;
    // The length comes from the destination, so bytes must not be larger than the 16 bytes that id
    // holds.
    std::memcpy(objectId.bytes, id.data(), sizeof objectId.bytes);
    return Fire<gnx::IPersistentConfirmedAskUserEvents>(
        product::kSourceGnxAps, [&](gnx::IPersistentConfirmedAskUserEvents* events) {
          return added ? events->OnObjectAdded(&objectId) : events->OnObjectRemoved(&objectId);
        });
  }
  std::vector<result_t> FireEscrowChange() override {
    return Fire<data_protection::facade::IFdeInfoProviderEvents>(
        product::kSourceFdeInfo,
        [](data_protection::facade::IFdeInfoProviderEvents* events) { return events->OnChange(); });
  }
  std::vector<result_t> FireDiskAccountsChange() override {
    return Fire<data_protection::facade::IFdeServiceProviderEvents>(
        product::kSourceFdeService,
        [](data_protection::facade::IFdeServiceProviderEvents* events) { return events->OnDiskAccountsChanged(); });
  }
  std::vector<result_t> FireErrorChange(ErrorChange change, const EncryptionErrorEntry& entry) override {
    // The strings are borrowed from entry, while the time and the type values are copied. A
    // removal carries the whole error too, not just its id.
    FileEncryption::EncryptionError error;
    error.id = entry.id.c_str();
    error.time = entry.time;
    error.actionType = entry.actionType;
    error.location = entry.location.c_str();
    error.holdBack = entry.holdBack.c_str();
    error.errorType = entry.errorType;
    error.description = entry.description.c_str();
    error.ruleDescription = entry.ruleDescription.c_str();
    return Fire<FileEncryption::IEncryptionErrorsStorageEvents>(
        product::kSourceFleErrors, [&](FileEncryption::IEncryptionErrorsStorageEvents* events) {
          switch (change) {
            case ErrorChange::kAdded:
              return events->OnErrorAdded(error);
            case ErrorChange::kModified:
              return events->OnErrorModified(error);
            default:
              return events->OnErrorRemoved(error);
          }
        });
  }
};

}  // namespace

EventSourcesControl* TheEventSourcesControl() {
  // Built on the first call, which the language makes safe across threads. The caller does not own
  // the result, and the interface's protected destructor keeps it from being deleted through this
  // pointer.
  static SourcesControl control;
  return &control;
}

}  // namespace velda::testbed
