// CTaskSettingsSynchronizerImpl: the agent's ZQCONN::TaskSettingsSynchronizer2
// for the product's tasks.
//
// Not linked to the product's tasks yet: every task operation raises
// ZQSTDERR_NOT_INITIALIZED while the object holds no product link, and
// ZQSTDERR_NOT_IMPLEMENTED when it holds one.
//
// Threads: one agent thread at a time (plain reference count).
#pragma once

#include "connector/entry/agent_object.h"

class CTaskSettingsSynchronizerImpl : public CSettingsSynchronizerBaseImpl<ZQCONN::TaskSettingsSynchronizer2> {
 public:
  CTaskSettingsSynchronizerImpl() = default;

  bool QueryInterface(const char* name, void** ppObject) override;
  void GetTasksList(ZQSTD::TYWSTRARR& tasks) override;
  void GetTask(const wchar_t* taskId, wchar_t** taskType, ZQSCH::Task** task, ZQPAR::Params** params,
               ZQPAR::Params** info) override;
  void PutTask(const wchar_t* taskId, const wchar_t* taskType, ZQSCH::Task* task, ZQPAR::Params* params,
               ZQPAR::Params* info, ZQPAR::Params** unusedParams, ZQPAR::Params** remainingInfo) override;
  bool DeleteTask(const wchar_t* taskId) override;
  long ReservedOperation12() override { return 0; }
  wchar_t* GetNewTaskId(const wchar_t* taskType) override;

 protected:
  // Only Release destroys it.
  ~CTaskSettingsSynchronizerImpl() override = default;
};
