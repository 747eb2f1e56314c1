// The receivers of full-disk encryption information, full-disk encryption
// service and file-level encryption error events
// (connector/events/event_receiver_base.h says what every receiver is made of
// and how it is threaded).
#pragma once

#include "connector/events/event_receiver_base.h"
#include "sdk/product/event_receiver_interfaces.h"

// Full-disk encryption information events: a change of the escrow data is published as "EV_ENCRYPTION_INFO_MODIFIED"
// with an empty Params. 0; kErrNotInitialized without a notifier; kPublishFailed when the agent refused the event.
class FdeInfoProviderEventReceiver
    : public connector_helpers::EventReceiverBase<data_protection::facade::IFdeInfoProviderEvents> {
 public:
  using EventReceiverBase::EventReceiverBase;
  ruk::result_t OnChange() override;
};

// Full-disk encryption service events: a change of the disk accounts tells
// the agent that the settings of the "DiskAccounts" tasks changed. Answers
// as above.
class FdeServiceProviderEventsReciever
    : public connector_helpers::EventReceiverBase<data_protection::facade::IFdeServiceProviderEvents> {
 public:
  using EventReceiverBase::EventReceiverBase;
  ruk::result_t OnDiskAccountsChanged() override;
};

namespace FileEncryption {

// File-level encryption error events, published as single-item list changes
// of "DataProtectionErrors" when the error is to be shown
// (fle_helpers::isErrorPublishable; a removal always is), followed for
// type 12 by an application-properties change. Answers as above.
class EncryptionErrorsStorageEventsReciever
    : public connector_helpers::EventReceiverBase<IEncryptionErrorsStorageEvents> {
 public:
  using EventReceiverBase::EventReceiverBase;
  ruk::result_t OnErrorAdded(const EncryptionError& error) override;
  ruk::result_t OnErrorModified(const EncryptionError& error) override;
  ruk::result_t OnErrorRemoved(const EncryptionError& error) override;

 private:
  ruk::result_t Publish(const EncryptionError& error, const wchar_t* eventType, const char* heldBackTrace,
                        const char* doneTrace, bool always);
};

}  // namespace FileEncryption
