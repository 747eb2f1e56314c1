// CAppNotificationDefaultsImpl: the agent's ZQCONN::AppNotificationDefaults,
// a member object of the application synchronizer hub, which hands it out by
// name. It answers from the product's built-in defaults alone
// (connector/settings/notification_dumper.h), so the answer needs no product
// link and is the same with or without integration.
//
// GetNotificationDefaults raises nothing: what goes wrong is traced and the
// out-value is left as it was.
//
// Its reference count never frees anything: the hub holds it by value and
// alone destroys it.
//
// Threads: one agent thread at a time (plain reference count).
#pragma once

#include "connector/entry/agent_object.h"
#include "sdk/agent/zqconn_notification_defaults.h"

class CAppSynchronizerImpl;

class CAppNotificationDefaultsImpl : public ZQSTD::ZQBaseImpl<ZQCONN::AppNotificationDefaults, 0> {
 public:
  CAppNotificationDefaultsImpl() = default;

  // Counts only: the owner's memory is not this object's to free, so the
  // count stops at 0 however often the agent releases it.
  long Release() override;
  bool QueryInterface(const char* name, void** ppObject) override;
  void GetNotificationDefaults(ZQPAR::Params** defaults) override;

 private:
  // Held by value in the hub, which alone destroys it.
  friend class CAppSynchronizerImpl;
  ~CAppNotificationDefaultsImpl() override = default;
};
