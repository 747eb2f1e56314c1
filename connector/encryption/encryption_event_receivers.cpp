// FdeInfoProviderEventReceiver, FdeServiceProviderEventsReciever and
// FileEncryption::EncryptionErrorsStorageEventsReciever.
#include "connector/encryption/encryption_event_receivers.h"

#include "common/records/framework_binding.h"
#include "common/sdk_ptr.h"
#include "common/sdk_text_helpers.h"
#include "connector/encryption/fle_helpers.h"
#include "connector/events/list_change_events.h"
#include "connector/events/receiver_barrier.h"
#include "sdk/agent/zqstd.h"
#include "sdk/product/encryption_services.h"

namespace {

constexpr char kInfoRefused[] = "CON\tFdeInfoProviderEventReceiver: the agent refused the event: %ws";
constexpr char kAccountsRefused[] = "CON\tFdeServiceProviderEventsReciever: the agent refused the notice: %ws";
constexpr char kErrorRefused[] = "CON\tEncryptionErrorsStorageEventsReciever: the agent refused the event: %ws";

// Gives the trace formats and the item event a non-null text. The pointer borrows from the string,
// so it must not outlive it.
const wchar_t* Text(const ruk::string16_t& text) { return text.c_str() != nullptr ? text.c_str() : L""; }

}  // namespace

ruk::result_t FdeInfoProviderEventReceiver::OnChange() {
  return connector_helpers::ReceiverBarrier(GetLocator(), QVR_HERE, kInfoRefused, [&]() -> ruk::result_t {
    Trace(g_root, 400, "CON\tFdeInfoProviderEventReceiver::OnChange. Called");
    ZQCONN::Notifier* notifier = GetNotifier();
    // Checked before the Params are created, so nothing is built when there is nobody to send it
    // to.
    if (notifier == nullptr) return velda::kErrNotInitialized;
    SdkPtr<ZQPAR::Params> params;
    ZQPAR_CreateParams(params.Receive());
    const ZQCONN::TimePair now = MakePreciseTimeNow();
    notifier->PublishEvent(L"EV_ENCRYPTION_INFO_MODIFIED", params.get(), &now);
    return velda::kOk;
  });
}

ruk::result_t FdeServiceProviderEventsReciever::OnDiskAccountsChanged() {
  return connector_helpers::ReceiverBarrier(GetLocator(), QVR_HERE, kAccountsRefused, [&]() -> ruk::result_t {
    ZQCONN::Notifier* notifier = GetNotifier();
    if (notifier == nullptr) return velda::kErrNotInitialized;
    const wchar_t* names[] = {L"DiskAccounts"};
    // The count must match the names array, which lives only on this stack frame for the length of
    // the call.
    notifier->TasksSettingsChange(names, 1);
    return velda::kOk;
  });
}

namespace FileEncryption {

// The shared path of the three error callbacks. The order matters: the item event goes out first,
// then the success trace, then the host status, so a refused item event leaves neither of the
// later two. heldBackTrace may be null only when always is true, since only the held-back branch
// uses it.
ruk::result_t EncryptionErrorsStorageEventsReciever::Publish(const EncryptionError& error, const wchar_t* eventType,
                                                             const char* heldBackTrace, const char* doneTrace,
                                                             bool always) {
  return connector_helpers::ReceiverBarrier(GetLocator(), QVR_HERE, kErrorRefused, [&]() -> ruk::result_t {
    ZQCONN::Notifier* notifier = GetNotifier();
    if (notifier == nullptr) return velda::kErrNotInitialized;
    // With always set, the short circuit skips the publishable test altogether.
    if (!always && !fle_helpers::isErrorPublishable(error)) {
      Trace(g_root, 500, heldBackTrace, Text(error.id));
      // Holding an error back counts as success, so the caller cannot tell it from a published one
      // except by the trace.
      return velda::kOk;
    }
    list_events::PublishItemEvent(notifier, eventType, L"DataProtectionErrors", Text(error.id));
    Trace(g_root, 400, doneTrace, Text(error.id));
    // Reached only for an error that was published; a held-back one does not touch the host status
    // either.
    fle_helpers::notifyErrorHostStatus(error, notifier);
    return velda::kOk;
  });
}

ruk::result_t EncryptionErrorsStorageEventsReciever::OnErrorAdded(const EncryptionError& error) {
  return Publish(error, list_events::kItemAdded, "CON\t[FLE] [OnErrorAdded] Error '%S' should not be published yet",
                 "CON\t[FLE] [OnErrorAdded] Submitted new error with ID:[%S]", false);
}

// An error held back when it was added can first reach the agent through this call, then as a
// modified item rather than an added one.
ruk::result_t EncryptionErrorsStorageEventsReciever::OnErrorModified(const EncryptionError& error) {
  return Publish(error, list_events::kItemModified,
                 "CON\t[FLE] [OnErrorModified] Error '%S' should not be published yet",
                 "CON\t[FLE] [OnErrorModified] Updated error with ID:[%S]", false);
}

// A removal is sent even if the error was held back before, so the agent may be told to delete an
// item it was never given.
ruk::result_t EncryptionErrorsStorageEventsReciever::OnErrorRemoved(const EncryptionError& error) {
  return Publish(error, list_events::kItemDeleted, nullptr, "CON\t[FLE] [OnErrorRemoved] Removed error with ID:[%S]",
                 true);
}

}  // namespace FileEncryption
