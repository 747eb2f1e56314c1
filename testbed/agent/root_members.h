// The root's five member objects as an agent takes them, one reference each,
// given back together: the product, policy and task settings synchronizers,
// the tasks synchronizer and the application synchronizer hub. A member the
// root did not hand out stays null.
//
// Typical use:
//   qvr::testbed::agent::RootMembers members(root);
//   members.policySettings->GetSection(L"Ulvaris", 0, &section);
//
// Threading: the thread that holds the root.
#pragma once

#include "sdk/agent/zqconn.h"

namespace qvr::testbed::agent {

struct RootMembers {
  explicit RootMembers(ZQCONN::Connector* root) {
    root->GetProductSettingsSynchronizer(&productSettings);
    root->GetPolicySettingsSynchronizer(&policySettings);
    root->GetTaskSettingsSynchronizer(&taskSettings);
    root->GetTasksSynchronizer(&tasks);
    root->GetAppSynchronizer(&app);
  }
  RootMembers(const RootMembers&) = delete;
  RootMembers& operator=(const RootMembers&) = delete;
  ~RootMembers() { Release(); }

  // Gives every reference back (the hub first), before the root's own goes.
  void Release() {
    GiveBack(app);
    GiveBack(tasks);
    GiveBack(taskSettings);
    GiveBack(policySettings);
    GiveBack(productSettings);
  }

  ZQCONN::SettingsSynchronizer* productSettings = nullptr;
  ZQCONN::SettingsSynchronizer* policySettings = nullptr;
  ZQCONN::TaskSettingsSynchronizer2* taskSettings = nullptr;
  ZQCONN::TasksSynchronizer* tasks = nullptr;
  ZQCONN::AppSynchronizer* app = nullptr;

 private:
  template <class T>
  static void GiveBack(T*& member) {
    if (member != nullptr) member->Release();
    member = nullptr;
  }
};

}  // namespace qvr::testbed::agent
