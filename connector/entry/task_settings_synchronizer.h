// CTaskSettingsSynchronizerImpl: the agent's ZQCONN::TaskSettingsSynchronizer2
// for the product's tasks. A task is a product profile (the task id is its
// name); the agent lists them, reads one as type, ZQSCH::Task, task Params
// and task-info Params, writes one (added when the product does not have
// it), deletes one and asks for a fresh id.
//
// Profiles handled apart: "HipsTask" (its local part lives in the "Hips"
// profile's settings), "SW_PDM" (read without sub-profiles),
// "EntAppControl" and "SW2" (written back as the product has them), updater
// tasks of kind 4 (their cLocalMobileSettings kept by the product services)
// and the four profiles with issues ("NetWatch", "Firewall", "SW2U",
// "EntAppControllerService"), whose last write is cached and answers later
// reads without asking the product.
//
// Every operation needs the product link (1185 without it). Errors reach the
// agent as agent SDK errors; the out-values are written only when an
// operation succeeds.
//
// Threads: agent threads. The reference count is plain (one agent thread at
// a time); the four caches are under a lock of their own all the same, so a
// read of a cached task never meets a write of it half done.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "common/lock.h"
#include "common/sdk_ptr.h"
#include "connector/entry/agent_object.h"
#include "sdk/agent/zqpar.h"
#include "sdk/agent/zqsch.h"

class cProfileEx;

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

  // True for the four ids whose last write is cached (exact, case-sensitive).
  static bool IsProfileWithIssues(const wchar_t* taskId);

 protected:
  // Only Release destroys it.
  ~CTaskSettingsSynchronizerImpl() override = default;

 private:
  struct CachedTask {
    std::wstring type;
    std::unique_ptr<ZQSCH::Task> task;
    SdkPtr<ZQPAR::Params> params;
    SdkPtr<ZQPAR::Params> info;
  };

  // Answers a read of a profile with issues from the cache; false when the
  // cache holds nothing for the id.
  bool GetCachedTask(const std::wstring& id, wchar_t** taskType, ZQSCH::Task** task, ZQPAR::Params** params,
                     ZQPAR::Params** info);
  void ApplySpecialReads(const std::wstring& id, cProfileEx& profile);
  void ApplySpecialWrites(const std::string& narrowId, cProfileEx& profile);

  // Guards m_cache.
  qvr::Lock m_cacheLock;
  // The profiles with issues: one entry per id, holding the type, a clone of
  // the task and clones of the two Params as the last write left them.
  std::map<std::wstring, CachedTask> m_cache;
};
