// Profile messages of the product turned into the agent's vocabulary: state
// changes into task and protection states (with result Params for failed
// tasks), settings changes into the agent's settings notices, and the two
// state maps the status queries share.
//
// Threading: the messages run on the delivering thread; NotifyStateChanged
// also on the connector task and on agent threads. No lock is taken; every
// notifier call is guarded so an agent error stays here.
#include "connector/product_link/profile_messages.h"

#include <cstdio>
#include <string>

#include "common/barriers.h"
#include "common/records/framework_binding.h"
#include "common/records/message_records.h"
#include "common/records/profile_records.h"
#include "common/records/record_cast.h"
#include "common/sdk_ptr.h"
#include "common/sdk_text_helpers.h"
#include "connector/product_link/guarded_notify.h"
#include "connector/product_link/product_connector.h"
#include "connector/tasks/mds_helpers.h"
#include "sdk/agent/zqpar.h"

namespace {

constexpr uint32_t kIdStateChanged = 0x1000;
constexpr uint32_t kIdSettingsChanged = 0x1004;
constexpr uint32_t kIdSettingsChangedToo = 0x1005;
constexpr uint32_t kIdStateFailed = 0x1009;

constexpr uint32_t kStateFailed = 0x4000F0;
constexpr uint32_t kStateCancelled = 0x94;
constexpr uint32_t kStateStopped = 0xA0;
constexpr uint32_t kStateCompleted = 0xD0;

constexpr uint32_t kErrorCancelled = 0x80380FBB;
// A negative error that NotifyStateChanged lets through even when the state is neither failed nor
// cancelled.
constexpr uint32_t kErrorKept = 0x80000061;
constexpr long kResultEventId = 0x71B5BC3D;

constexpr uint32_t kClassLocalizedText = 0x54C1EC56;
constexpr uint32_t kIdLocalizedErrorText = 0x7EA80F1E;

constexpr char kNotifyFailed[] = "CON\tCProductConnector::NotifyStateChanged Exception occured in zqnodar call: %ws";
constexpr char kProfileNotifyFailed[] =
    "CON\tCProductConnector::OnProfileMessage Exception occured in zqnodar call: %ws";

using product_link::GuardedNotify;

// The record's text can be null, and building a std::wstring from null is undefined, so null
// becomes empty text.
std::wstring TextOf(const cRecString& text) { return text.c_str() != nullptr ? text.c_str() : L""; }

// Compares whole values, not bits. All four would map to task state 1, yet a state such as
// 0x300031, which also maps to 1, is still reported.
bool IsIgnoredTaskState(uint32_t state) {
  return state == 0x300021 || state == 0x300052 || state == 0x300084 || state == 0x300071;
}

void AddInt(ZQPAR::Params* params, const wchar_t* name, long number) {
  SdkPtr<ZQPAR::IntValue> value;
  ZQPAR::CreateValue(number, value.Receive());
  params->AddValue(name, value.get());
}

void AddString(ZQPAR::Params* params, const wchar_t* name, const wchar_t* text) {
  SdkPtr<ZQPAR::StringValue> value;
  ZQPAR::CreateValue(text, value.Receive());
  params->AddValue(name, value.get());
}

}  // namespace

// The bits are tested from the highest down, so the order decides when several are set: 0x700041
// gives 3, 0x300021 gives 1 and 0x100062 gives 2. Only values with none of the three bits reach
// the exact comparisons, and anything unknown gives 7.
int ProfileStateToTaskState(uint32_t state) {
  if ((state & 0x400000) != 0) return 3;
  if ((state & 0x200000) != 0) return 1;
  if ((state & 0x100000) != 0) return 2;
  if (state == kStateStopped || state == kStateCancelled) return 4;
  if (state == kStateCompleted) return 3;
  return 7;
}

// Matches exact values only, unlike the task map. 0x300031 gives 4 here but 1 there, and an
// unlisted value gives 0 whatever bits it has.
int ProfileStateToRtpState(uint32_t state) {
  switch (state) {
    case kStateCancelled:
    case kStateStopped:
    case kStateCompleted:
      return ZQCONN::APP_RTP_STATE_STOPPED;
    case 0x100062:
      return 2;
    case 0x300021:
      return 3;
    case 0x300031:
      return 4;
    case 0x4000F0:
    case 0x700041:
      return 9;
    default:
      return 0;
  }
}

bool IsProductProfile(const cProfileBase& profile) { return profile.name.Compare("Product", 0) == 0; }

bool IsProtectionProfile(const cProfileBase& profile) { return profile.name.Compare("Protection", 0) == 0; }

bool IsTaskProfile(const cProfileBase& profile) {
  return profile.notATask == 0 && !IsProductProfile(profile) && !IsProtectionProfile(profile);
}

// Handles a message only if its buffer casts to a profile record with flag 0x1 set. Message ids
// other than the four above are dropped without a trace.
void CProductConnector::OnProfileMessage(uint32_t msgId, void* buffer, const ZQCONN::TimePair& time) {
  tRecordCast<cProfileBase::eSerId, cProfileBase> cast(buffer, tRecordCast<0>::kRecordPayload);
  if (!cast || (cast->flags & 0x1) == 0) return;
  const cProfileBase& profile = *cast.get();
  const std::wstring name = TextOf(profile.name);
  const wchar_t* type = profile.type.c_str();

  if (msgId == kIdStateChanged) {
    if (profile.notATask != 0 || IsIgnoredTaskState(profile.state) || mds_helpers::isModifyTaskHiddenState(profile))
      return;
    // A completed profile is passed on as stopped, so the agent gets task state 4 and not the 3
    // that kStateCompleted maps to. The cancelled check comes after and overrides either value.
    uint32_t state = profile.state == kStateCompleted ? kStateStopped : profile.state;
    if (mds_helpers::isModifyTaskCancelledState(profile)) state = kStateCancelled;
    NotifyStateChanged(name.c_str(), type, state, profile.lastError, time);
    if (m_pNotifier != nullptr) {
      const ZQCONN::TimePair now = MakePreciseTimeNow();
      GuardedNotify(kProfileNotifyFailed, [&] { m_pNotifier->ApplicationPropertiesChange(&now); });
    }
    return;
  }
  if (msgId == kIdSettingsChanged || msgId == kIdSettingsChangedToo) {
    // Changes to these two profiles are not reported at all, neither as task settings nor as
    // general settings.
    if (name == L"NetWatch" || name == L"Hips") return;
    // The array points into the local name, so it is valid only until this call returns.
    const wchar_t* names[] = {name.c_str()};
    if (IsTaskProfile(profile)) {
      if ((profile.flags & 0x10) != 0 || name == L"Encryption") return;
      Trace(g_root, 400, "CON\tCalled m_pNotifier->TasksSettingsChange. Profile = %S", name.c_str());
      if (m_pNotifier != nullptr)
        GuardedNotify(kProfileNotifyFailed, [&] { m_pNotifier->TasksSettingsChange(names, 1); });
    } else {
      Trace(g_root, 400, "CON\tCalled m_pNotifier->SettingsChange. Profile = %S", name.c_str());
      if (m_pNotifier != nullptr) GuardedNotify(kProfileNotifyFailed, [&] { m_pNotifier->SettingsChange(names, 1); });
    }
    // Reached even without a notifier, because the proxy update does not depend on the agent.
    if (name == L"Product") {
      Trace(g_root, 400, "CON\t[GNXProxy] Product profile changed");
      EnqueueGnxProxySettingsUpdate();
    }
    return;
  }
  // Skips the filters of the state-change branch. The fixed failed state makes NotifyStateChanged
  // keep the error as it is, and it maps to task state 3.
  if (msgId == kIdStateFailed) NotifyStateChanged(name.c_str(), type, kStateFailed, profile.lastError, time);
}

void CProductConnector::NotifyStateChanged(const wchar_t* name, const wchar_t* type, uint32_t state, uint32_t error,
                                           const ZQCONN::TimePair& time) {
  const wchar_t* shownName = name != nullptr ? name : L"";
  Trace(g_root, 400,
        "CON\tCProductConnector::NotifyStateChanged. Profile state changed profile: %S, type: %S, state: %08x, err: "
        "%08x",
        shownName, type != nullptr ? type : L"", state, error);
  // Protection goes out through its own notice with the raw error. The corrections and result
  // Params below apply to tasks only.
  if (std::wstring(shownName) == L"Protection") {
    if (m_pNotifier != nullptr)
      GuardedNotify(kNotifyFailed,
                    [&] { m_pNotifier->RtpStateChange(ProfileStateToRtpState(state), static_cast<int>(error)); });
    return;
  }
  // Makes the error fit the state. Cancelled always reports kErrorCancelled; a failed state keeps
  // its error; in other states a negative error becomes 0 unless it is kErrorKept. With state
  // 0xA0, 0x80004005 becomes 0 while a positive 5 stays 5.
  uint32_t reported = error;
  if (state == kStateCancelled) {
    reported = kErrorCancelled;
  } else if (state != kStateFailed && static_cast<int32_t>(error) < 0 && error != kErrorKept) {
    reported = 0;
  }
  const bool failed = static_cast<int32_t>(reported) < 0;
  // Updater tasks get result details for any non-zero error, so a positive 5 is described for them
  // but not for other types.
  const bool updaterError = type != nullptr && std::wstring(type) == L"updater" && reported != 0;
  GuardedNotify(kNotifyFailed, [&] {
    // Stays empty when there is nothing to explain, and TaskStateChange then gets the empty
    // pointer's value as its results.
    SdkPtr<ZQPAR::Params> results;
    if (failed || updaterError) {
      ZQPAR_CreateParams(results.Receive());
      wchar_t hex[16];
      // Eight digits and the terminator fit the 16 characters. The same text serves as the first
      // parameter and in the fallback description.
      std::swprintf(hex, 16, L"%08x", reported);
      AddInt(results.get(), L"GNRL_EA_ID", kResultEventId);
      AddString(results.get(), L"GNRL_EA_PARAM_1", hex);
      if (type != nullptr) AddString(results.get(), L"GNRL_EA_PARAM_2", type);
      std::wstring description;
      {
        // Without a Task Manager nothing is sent and the text stays empty.
        cLocalizedGuiErrorInfo request(reported);
        if (type != nullptr) request.type = type;
        SendRecordToProduct(kClassLocalizedText, kIdLocalizedErrorText, &request);
        description = TextOf(request.localizedText);
      }
      // The agent gets a description even when no localized text came back: a cancelled task then
      // reads "Error = 80380fbb".
      if (description.empty()) description = std::wstring(L"Error = ") + hex;
      AddString(results.get(), L"GNRL_EA_DESCRIPTION", description.c_str());
    }
    if (m_pNotifier != nullptr)
      m_pNotifier->TaskStateChange(shownName, ProfileStateToTaskState(state), results.get(), &time);
  });
}
