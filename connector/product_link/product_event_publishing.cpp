// CProductConnector::PublishEvent: a product event handed to the agent's
// notifier with its base values and, for a known event, the attributes that
// describe its object.
#include "common/barriers.h"
#include "common/records/framework_binding.h"
#include "common/sdk_ptr.h"
#include "connector/events/event_publishing.h"
#include "connector/product_link/known_event_attributes.h"
#include "connector/product_link/product_connector.h"

namespace {

void AddInt(ZQPAR::Params* params, const wchar_t* name, long number) {
  SdkPtr<ZQPAR::IntValue> value;
  ZQPAR::CreateValue(number, value.Receive());
  params->AddValue(name, value.get());
}

void AddString(ZQPAR::Params* params, const wchar_t* name, const cRecString& text) {
  SdkPtr<ZQPAR::StringValue> value;
  ZQPAR::CreateValue(text.c_str(), value.Receive());
  params->AddValue(name, value.get());
}

}  // namespace

bool CProductConnector::PublishEvent(const cProductEvent* event) {
  if (event == nullptr) return false;
  // An event the agent is not meant to get counts as handled: it returns true before any
  // parameters are built, so callers can't tell it from a published one.
  if (!IsPublishableEvent(event->eventId)) return true;

  SdkPtr<ZQPAR::Params> params;
  ZQPAR_CreateParams(params.Receive());
  AddInt(params.get(), L"GNRL_EA_ID", kAgentEventAttributeId);
  AddInt(params.get(), L"GNRL_EA_SEVERITY", EventSeverityToAgent(event->severity));
  AddString(params.get(), L"GNRL_EA_DESCRIPTION", event->description);
  AddString(params.get(), L"event_type_display_name", event->eventTypeDisplayName);
  AddString(params.get(), L"task_display_name", event->taskDisplayName);

  // The same type string picks the attributes to pack and later names the event in the notifier
  // call.
  const std::wstring type = EventIdToEventType(event->eventId);
  const int32_t packed = PackParamsForKnownEvent(params.get(), event, type);
  // kNoKnownEventAttributes is no failure here: such an event still goes out with the five base
  // values alone. Any other negative result drops the event, although the base values are already
  // filled in.
  if (packed < 0 && packed != kNoKnownEventAttributes) {
    Trace(g_root, 300,
          "CON\tCProductConnector::PublishEvent couldn't fill the params for event %S - error code is: %terr",
          type.c_str(), packed);
    return false;
  }

  const ZQCONN::TimePair time = EventTimeToAgentTime(event->eventTime);
  // Checked only after packing, so an attribute failure is traced even while no notifier is set.
  if (m_pNotifier == nullptr) return false;
  // The lambda's true is reached only when the notifier call returns; if it throws, the false
  // passed here becomes the result, and the success trace below is skipped.
  if (!qvr::barriers::ReportAgentError(
          QVR_HERE, "CON\tCProductConnector::PublishEvent Exception occured in zqnodar call: %ws", false, [&] {
            m_pNotifier->PublishEvent(type.c_str(), params.get(), &time);
            return true;
          }))
    return false;
  Trace(g_root, 400, "CON\tCProductConnector::PublishEvent. successed. %S -- %S -- %S -- %S", type.c_str(),
        event->taskDisplayName.c_str(), event->eventTypeDisplayName.c_str(), event->description.c_str());
  return true;
}
