// CAppSynchronizerImpl: the agent's ZQCONN::AppSynchronizer (application
// state, statistics, actions, properties and protection state), which is also
// the hub through which the agent asks for the connector's further interfaces
// by name.
//
// Not linked to the product yet, and holding none of the further interfaces:
// it answers only for itself. Every operation raises ZQSTDERR_NOT_INITIALIZED
// while the object holds no product link, and ZQSTDERR_NOT_IMPLEMENTED when
// it holds one.
//
// Threads: one agent thread at a time (plain reference count).
#pragma once

#include "connector/entry/agent_object.h"

class CAppSynchronizerImpl : public CSynchronizerBaseT<ZQCONN::AppSynchronizer> {
 public:
  CAppSynchronizerImpl() = default;

  bool QueryInterface(const char* name, void** ppObject) override;
  void GetApplicationState(int& appState, void* reserved1, void* reserved2) override;
  void GetAppStatistics(void* reserved, ZQPAR::Params** statistics) override;
  void SendAppAction(int action, void* reserved) override;
  void GetApplicationProperties(ZQPAR::Params** properties) override;
  void GetRtpState(int& rtpState, int& error) override;

 protected:
  // Only Release destroys it.
  ~CAppSynchronizerImpl() override = default;
};
