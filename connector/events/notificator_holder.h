// connector_helpers::NotificatorHolder: the agent's notifier as an auxiliary
// object of the product link keeps it. The product link sets it right after
// creating the object; the pointer holds no reference (the agent's notifier
// outlives the started link).
//
// Threading: written once on the start-up thread before the object is handed
// to the product; read afterwards by the product's event threads.
#pragma once

#include "sdk/agent/zqconn.h"

namespace connector_helpers {

class NotificatorHolder {
 public:
  void SetNotifier(ZQCONN::Notifier* notifier) { m_pNotifier = notifier; }
  ZQCONN::Notifier* GetNotifier() const { return m_pNotifier; }

 protected:
  NotificatorHolder() = default;
  ~NotificatorHolder() = default;

 private:
  ZQCONN::Notifier* m_pNotifier = nullptr;
};

}  // namespace connector_helpers
