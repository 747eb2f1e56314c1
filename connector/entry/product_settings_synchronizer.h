// CProductSettingsSynchronizerImpl: the agent's ZQCONN::SettingsSynchronizer
// for the product's own settings sections.
//
// Not linked to the product's sections yet: every section operation raises
// ZQSTDERR_NOT_INITIALIZED while the object holds no product link, and
// ZQSTDERR_NOT_IMPLEMENTED when it holds one. DeleteSection deletes nothing
// and answers true in either case.
//
// Threads: one agent thread at a time (plain reference count).
#pragma once

#include "connector/entry/agent_object.h"

class CProductSettingsSynchronizerImpl : public CSettingsSynchronizerBaseImpl<ZQCONN::SettingsSynchronizer> {
 public:
  CProductSettingsSynchronizerImpl() = default;

  bool QueryInterface(const char* name, void** ppObject) override;
  void GetSectionsList(ZQSTD::TYWSTRARR& sections) override;
  void GetSection(const wchar_t* section, long reserved, ZQPAR::Params** params) override;
  void PutSection(const wchar_t* section, ZQPAR::Params* params, ZQPAR::Params** unused) override;
  bool DeleteSection(const wchar_t* section) override;

 protected:
  // Only Release destroys it.
  ~CProductSettingsSynchronizerImpl() override = default;
};
