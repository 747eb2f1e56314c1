// CProfilesNotifierImpl: the agent's ZQCONN::ProfilesNotifier, a member
// object of the application synchronizer hub, which hands it out under
// "ZQCONN::ProfilesNotifier". The product follows no agent profile, so the
// notice is taken and nothing is done with it.
//
// Its reference count never frees anything: the hub holds it by value and
// alone destroys it.
//
// Threads: one agent thread at a time (plain reference count).
#pragma once

#include "connector/entry/agent_object.h"
#include "sdk/agent/zqconn_profiles_notifier.h"

class CAppSynchronizerImpl;

class CProfilesNotifierImpl : public ZQSTD::ZQBaseImpl<ZQCONN::ProfilesNotifier, 0> {
 public:
  CProfilesNotifierImpl() = default;

  // Counts only, and stops at 0 (ReleaseWithoutDelete).
  long Release() override;
  bool QueryInterface(const char* name, void** ppObject) override;
  void OnProfilesChange(ZQPAR::Params* profiles) override;

 private:
  // Held by value in the hub, which alone destroys it.
  friend class CAppSynchronizerImpl;
  ~CProfilesNotifierImpl() override = default;
};
