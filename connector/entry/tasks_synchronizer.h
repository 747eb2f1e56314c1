// CTasksSynchronizerImpl: the agent's ZQCONN::TasksSynchronizer (task states,
// completion and actions).
//
// Not linked to the product's tasks yet: every operation raises
// ZQSTDERR_NOT_INITIALIZED while the object holds no product link, and
// ZQSTDERR_NOT_IMPLEMENTED when it holds one.
//
// Threads: one agent thread at a time (plain reference count).
#pragma once

#include "connector/entry/agent_object.h"

class CTasksSynchronizerImpl : public CSynchronizerBaseT<ZQCONN::TasksSynchronizer> {
 public:
  CTasksSynchronizerImpl() = default;

  bool QueryInterface(const char* name, void** ppObject) override;
  void GetTaskStatus(const wchar_t* taskId, int& taskState, void* reserved1, void* reserved2) override;
  void GetTaskCompletion(const wchar_t* taskId, int& percent, void* reserved) override;
  void SendTaskAction(const wchar_t* taskId, int action) override;

 protected:
  // Only Release destroys it.
  ~CTasksSynchronizerImpl() override = default;
};
