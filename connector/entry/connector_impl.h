// CConnectorImpl: the root object the agent receives from
// ZQCONN_CreateConnector. It contains the product link by value, owns the
// five member objects it hands out (product-settings, policy-settings and
// task-settings synchronizers, tasks synchronizer, application-synchronizer
// hub), and starts and stops integration with the product.
//
// While the product link holds anything (from the first start-up attempt to
// the shutdown that follows), the root is "active": the release of its last
// reference then runs the shutdown before anything is destroyed, and module
// unload leaves an active root alone rather than wait for it. An active root
// also holds a reference on QVRCon.dll, so the library the framework holds
// callbacks into stays mapped until the shutdown has ended; a start on an
// active root runs the stop first, so nothing is built over a running link.
//
// Threads: AddRef/Release are interlocked and may come from any thread. The
// agent starts and stops integration from one thread and does not call the
// members meanwhile; the active flag may be read from any thread.
#pragma once

#include <atomic>

#include "common/sdk_ptr.h"
#include "connector/entry/app_synchronizer.h"
#include "connector/entry/module_reference.h"
#include "connector/entry/policy_settings_synchronizer.h"
#include "connector/product_link/product_connector.h"
#include "connector/entry/product_settings_synchronizer.h"
#include "connector/entry/task_settings_synchronizer.h"
#include "connector/entry/tasks_synchronizer.h"
#include "sdk/agent/zqbase_impl.h"
#include "sdk/agent/zqconn.h"

class CConnectorImpl : public ZQSTD::ZQBaseImpl<ZQCONN::Connector, 1> {
 public:
  CConnectorImpl();

  bool QueryInterface(const char* name, void** ppObject) override;
  void GetProductSettingsSynchronizer(ZQCONN::SettingsSynchronizer** out) override;
  void GetPolicySettingsSynchronizer(ZQCONN::SettingsSynchronizer** out) override;
  void GetTaskSettingsSynchronizer(ZQCONN::TaskSettingsSynchronizer2** out) override;
  void GetTasksSynchronizer(ZQCONN::TasksSynchronizer** out) override;
  void GetAppSynchronizer(ZQCONN::AppSynchronizer** out) override;
  void StartIntegration(ZQCONN::Notifier* notifier) override;
  bool StopIntegration() override;

  // True from a start-up attempt until the shutdown that follows it.
  bool IntegrationActive() const { return m_integrationActive.load(); }
  // True while the root holds its reference on the connector's module.
  bool HoldsModule() const { return m_moduleReference.Held(); }
  CProductConnector& Product() { return m_product; }

 protected:
  ~CConnectorImpl() override;

 private:
  // What every shutdown ends with, the stop's and a failed start's: the root
  // is no longer active and lets go of its module.
  void EndIntegration();

  // The members in the order integration start and stop visit them.
  template <class Visit>
  void ForEachMember(Visit visit) {
    visit(*m_pProductSettings.get());
    visit(*m_pTaskSettings.get());
    visit(*m_pPolicySettings.get());
    visit(*m_pTasks.get());
    visit(*m_pAppSynchronizer.get());
  }

  CProductConnector m_product;
  SdkPtr<CAppSynchronizerImpl> m_pAppSynchronizer;
  SdkPtr<CProductSettingsSynchronizerImpl> m_pProductSettings;
  SdkPtr<CPolicySettingsSynchronizerImpl> m_pPolicySettings;
  SdkPtr<CTaskSettingsSynchronizerImpl> m_pTaskSettings;
  SdkPtr<CTasksSynchronizerImpl> m_pTasks;
  std::atomic<bool> m_integrationActive{false};
  ModuleReference m_moduleReference;
};
