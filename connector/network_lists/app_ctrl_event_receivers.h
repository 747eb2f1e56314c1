// The receivers of the application start log and of application control
// events (connector/events/event_receiver_base.h says what every receiver is
// made of and how it is threaded).
#pragma once

#include <cstdint>
#include <string>

#include "connector/events/event_receiver_base.h"
#include "sdk/product/event_receiver_interfaces.h"

namespace app_ctrl {

// Application start log changes, published as single-item list changes of
// "AppControl" ("ListItemId": the id as 16 lower-case hexadecimal digits).
// Each answers 0, kErrNotInitialized without a notifier (nothing published), or
// connector_helpers::kPublishFailed when the agent refused the event.
class AppStartLogEventReciever : public connector_helpers::EventReceiverBase<IApplicationStartLogEvents> {
 public:
  using EventReceiverBase::EventReceiverBase;
  ruk::result_t OnRecordAdded(const uint64_t& id) override;
  ruk::result_t OnRecordModified(const uint64_t& id) override;
  ruk::result_t OnRecordDeleted(const uint64_t& id) override;

 private:
  ruk::result_t Publish(const wchar_t* eventType, uint64_t id);
};

// Application launch verdicts, published as the agent's launch events.
class ApplicationControlEventReciever
    : public connector_helpers::EventReceiverBase<IEnterpriseApplicationControlEvents> {
 public:
  using EventReceiverBase::EventReceiverBase;
  // 0; kErrNotInitialized without a notifier, kErrNotMatched for a verdict that is none
  // of the four (nothing published either way); kPublishFailed when the
  // agent refused the event.
  ruk::result_t OnLaunchVerdict(const AppLaunchRecord& launch, const AppVerdictContext& context,
                                uint32_t verdict) override;
  // A denied or tested launch: PARAM_1, 2, 4, 5, 3. The agent's errors pass.
  void SendLaunchEvent(const std::wstring& eventType, const AppLaunchRecord& launch, const AppVerdictContext& context);

 private:
  void SendLaunchedEvent(const AppLaunchRecord& launch);
};

}  // namespace app_ctrl
