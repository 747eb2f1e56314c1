// app_ctrl::AppStartLogEventReciever and app_ctrl::ApplicationControlEventReciever.
#include "connector/network_lists/app_ctrl_event_receivers.h"

#include <array>

#include "common/sdk_ptr.h"
#include "common/sdk_text_helpers.h"
#include "connector/events/list_change_events.h"
#include "connector/events/list_params.h"
#include "connector/events/receiver_barrier.h"
#include "connector/list_sources/app_ctrl_helpers.h"
#include "sdk/agent/zqstd.h"

namespace app_ctrl {
namespace {

constexpr char kStartLogRefused[] = "CON\tapp_ctrl::AppStartLogEventReciever: the agent refused the event: %ws";
constexpr char kLaunchRefused[] = "CON\tapp_ctrl::ApplicationControlEventReciever: the agent refused the event: %ws";

// A null text becomes an empty one, so the event parameters get a readable string. The pointer
// belongs to `text` and lasts only as long as that string is unchanged.
const wchar_t* Text(const ruk::string16_t& text) { return text.c_str() != nullptr ? text.c_str() : L""; }

struct Account {
  std::wstring id;
  int32_t kind = 1;
};

// An unconvertible (or null) SID leaves the id empty and the kind 1.
Account AccountOf(const AppLaunchRecord& launch) {
  Account account;
  // A SID that cannot be converted does not stop the event: it goes out with an empty account id
  // and kind 1.
  if (!StringSidToAccountId(launch.userSid, account.id, account.kind)) account.id.clear();
  return account;
}

}  // namespace

// The one path behind the three record callbacks, which differ only in the event type they pass.
// The work runs inside ReceiverBarrier, so an agent's refusal comes back as a result code instead
// of leaving the receiver as an exception.
ruk::result_t AppStartLogEventReciever::Publish(const wchar_t* eventType, uint64_t id) {
  return connector_helpers::ReceiverBarrier(GetLocator(), QVR_HERE, kStartLogRefused, [&]() -> ruk::result_t {
    ZQCONN::Notifier* notifier = GetNotifier();
    if (notifier == nullptr) return velda::kErrNotInitialized;
    // The id travels as fixed-width text, 255 as 00000000000000ff. FillAppControlItemParams builds
    // "ListItemId" with the same function, so both sides name an item alike; change them together.
    list_events::PublishItemEvent(notifier, eventType, L"AppControl", Uint64ToHex16(id));
    return velda::kOk;
  });
}

ruk::result_t AppStartLogEventReciever::OnRecordAdded(const uint64_t& id) {
  return Publish(list_events::kItemAdded, id);
}
ruk::result_t AppStartLogEventReciever::OnRecordModified(const uint64_t& id) {
  return Publish(list_events::kItemModified, id);
}
ruk::result_t AppStartLogEventReciever::OnRecordDeleted(const uint64_t& id) {
  return Publish(list_events::kItemDeleted, id);
}

ruk::result_t ApplicationControlEventReciever::OnLaunchVerdict(const AppLaunchRecord& launch,
                                                               const AppVerdictContext& context, uint32_t verdict) {
  return connector_helpers::ReceiverBarrier(GetLocator(), QVR_HERE, kLaunchRefused, [&]() -> ruk::result_t {
    // Checked before the verdict, so without a notifier even an unknown verdict answers
    // kErrNotInitialized. SendLaunchedEvent relies on this check, as it uses the notifier without
    // testing it.
    if (GetNotifier() == nullptr) return velda::kErrNotInitialized;
    switch (verdict) {
      case kVerdictAllowed:
        // An allowed launch has its own parameter layout and drops the context; the other three
        // verdicts share SendLaunchEvent and differ only in the event name.
        SendLaunchedEvent(launch);
        return velda::kOk;
      case kVerdictDenied:
        SendLaunchEvent(L"GNRL_EV_APPLICATION_LAUNCH_DENIED", launch, context);
        return velda::kOk;
      case kVerdictTestAllowed:
        SendLaunchEvent(L"GNRL_EV_APP_LAUNCH_TESTED_ALLOW", launch, context);
        return velda::kOk;
      case kVerdictTestDenied:
        SendLaunchEvent(L"GNRL_EV_APP_LAUNCH_TESTED_DENIED", launch, context);
        return velda::kOk;
      default:
        return velda::kErrNotMatched;
    }
  });
}

// Call only with a notifier present. The parameter numbers do not mean the same as in
// SendLaunchEvent: the launch text is PARAM_6 here and PARAM_2 there, and PARAM_3 is the constant
// 1 here and the GUID's hexadecimal text there.
void ApplicationControlEventReciever::SendLaunchedEvent(const AppLaunchRecord& launch) {
  const Account account = AccountOf(launch);
  // Read once and used for both PARAM_2 and the event's own time, so the two cannot disagree.
  const ZQCONN::TimePair now = MakePreciseTimeNow();
  SdkPtr<ZQPAR::Params> params;
  ZQPAR_CreateParams(params.Receive());
  list_params::AddString(params.get(), L"GNRL_EA_PARAM_1", Uint64ToHex16(launch.id));
  list_params::AddDateTime(params.get(), L"GNRL_EA_PARAM_2", now.sec);
  list_params::AddInt(params.get(), L"GNRL_EA_PARAM_3", 1);
  list_params::AddString(params.get(), L"GNRL_EA_PARAM_4", account.id);
  list_params::AddInt(params.get(), L"GNRL_EA_PARAM_5", account.kind);
  list_params::AddString(params.get(), L"GNRL_EA_PARAM_6", Text(launch.text));
  GetNotifier()->PublishEvent(L"GNRL_EV_APPLICATION_LAUNCHED", params.get(), &now);
}

// Public, so it can be reached without OnLaunchVerdict: it tests the notifier itself and returns
// silently when there is none. It has no barrier of its own; OnLaunchVerdict supplies one for its
// calls.
void ApplicationControlEventReciever::SendLaunchEvent(const std::wstring& eventType, const AppLaunchRecord& launch,
                                                      const AppVerdictContext& context) {
  ZQCONN::Notifier* notifier = GetNotifier();
  if (notifier == nullptr) return;
  const Account account = AccountOf(launch);
  const std::array<uint8_t, 16> guid = ParseGuid(context.guidText.c_str());
  // The GUID is parsed to its 16 bytes and written out again as hexadecimal, so the event carries
  // the byte form and not the product's own spelling. The holder must outlive the AddString call
  // below, which reads its text.
  SdkWString guidHex(ZQSTD_MakeHexDataW(guid.data(), static_cast<unsigned long>(guid.size())));
  SdkPtr<ZQPAR::Params> params;
  ZQPAR_CreateParams(params.Receive());
  list_params::AddString(params.get(), L"GNRL_EA_PARAM_1", Uint64ToHex16(launch.id));
  list_params::AddString(params.get(), L"GNRL_EA_PARAM_2", Text(launch.text));
  list_params::AddString(params.get(), L"GNRL_EA_PARAM_4", account.id);
  list_params::AddInt(params.get(), L"GNRL_EA_PARAM_5", account.kind);
  list_params::AddString(params.get(), L"GNRL_EA_PARAM_3", guidHex.get());
  // This event carries its time only here, not among the parameters as the allowed launch does.
  const ZQCONN::TimePair now = MakePreciseTimeNow();
  notifier->PublishEvent(eventType.c_str(), params.get(), &now);
}

}  // namespace app_ctrl
