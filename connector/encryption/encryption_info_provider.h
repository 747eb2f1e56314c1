// CEncryptionInfoProviderImpl: the agent's ZQCONN::EncryptionInfoProvider
// (the product's full-disk encryption data and the agent's report of each
// delivery), a member object of the application synchronizer hub, which
// hands it out under "ZQCONN::EncryptionInfoProvider".
//
// The encryption data is not served yet: its three operations raise
// ZQSTDERR_NOT_IMPLEMENTED. It holds no state beyond its count.
//
// Its reference count never frees anything: the hub holds it by value and
// alone destroys it.
//
// Threads: one agent thread at a time (plain reference count).
#pragma once

#include "connector/entry/agent_object.h"
#include "sdk/agent/zqconn_encryption_info_provider.h"

class CAppSynchronizerImpl;

class CEncryptionInfoProviderImpl : public ZQSTD::ZQBaseImpl<ZQCONN::EncryptionInfoProvider, 0> {
 public:
  CEncryptionInfoProviderImpl() = default;

  // Counts only, and stops at 0 (ReleaseWithoutDelete).
  long Release() override;
  bool QueryInterface(const char* name, void** ppObject) override;
  void GetEncryptionInfo(ZQPAR::Params** ppInfo) override;
  void OnEncyptionInfoAccepted(const wchar_t* requestId) override;
  void OnEncyptionInfoFailed(const wchar_t* requestId, int32_t reason) override;

 private:
  // Held by value in the hub, which alone destroys it.
  friend class CAppSynchronizerImpl;
  ~CEncryptionInfoProviderImpl() override = default;
};
