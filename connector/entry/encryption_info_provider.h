// CEncryptionInfoProviderImpl: the agent's ZQCONN::EncryptionInfoProvider
// (the product's full-disk encryption data and the agent's report of each
// delivery), a member object of the application synchronizer hub, which
// hands it out under "ZQCONN::EncryptionInfoProvider".
//
// Each call fetches fresh data from the product
// (connector/encryption/escrow_collection.h); it holds no state beyond its
// count. Agent errors: 1182 without the product's remote locator, 1185 when
// serializing the recovery data, converting a SID or the product's
// acknowledgement failed, 1187 "requestId" for a request id that does not
// parse ("ppInfo" for a null out pointer), 1183 when memory runs out. The
// cases that end without an error store nothing.
//
// Its reference count never frees anything: the hub holds it by value and
// alone destroys it.
//
// Threads: one agent thread at a time (plain reference count).
#pragma once

#include "sdk/agent/zqbase_impl.h"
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
