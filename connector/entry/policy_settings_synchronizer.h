// CPolicySettingsSynchronizerImpl: the agent's ZQCONN::SettingsSynchronizer
// for the policy's sections, with its embedded ZQCONN::SettingsModifier.
//
// Not linked to the product's policy yet: every section operation raises
// ZQSTDERR_NOT_INITIALIZED while the object holds no product link, and
// ZQSTDERR_NOT_IMPLEMENTED when it holds one.
//
// The modifier lives and dies with the synchronizer; its own reference count
// never frees anything.
//
// Threads: one agent thread at a time (plain reference counts).
#pragma once

#include "connector/entry/agent_object.h"

class CPolicySettingsModifierImpl : public ZQSTD::ZQBaseImpl<ZQCONN::SettingsModifier, 0> {
 public:
  CPolicySettingsModifierImpl() = default;

  // Counts only: the owner's memory is not this object's to free, so the
  // count stops at 0 however often the agent releases it.
  long Release() override;
  bool QueryInterface(const char* name, void** ppObject) override;
  void ModifySettings(ZQPAR::Params* modification) override;

 private:
  // Held by value in the policy synchronizer, which alone destroys it.
  friend class CPolicySettingsSynchronizerImpl;
  ~CPolicySettingsModifierImpl() override = default;
};

class CPolicySettingsSynchronizerImpl : public CSettingsSynchronizerBaseImpl<ZQCONN::SettingsSynchronizer> {
 public:
  CPolicySettingsSynchronizerImpl() = default;

  bool QueryInterface(const char* name, void** ppObject) override;
  void GetSectionsList(ZQSTD::TYWSTRARR& sections) override;
  void GetSection(const wchar_t* section, long reserved, ZQPAR::Params** params) override;
  void PutSection(const wchar_t* section, ZQPAR::Params* params, ZQPAR::Params** unused) override;
  bool DeleteSection(const wchar_t* section) override;

  CPolicySettingsModifierImpl& Modifier() { return m_modifier; }

 private:
  CPolicySettingsModifierImpl m_modifier;

 protected:
  // Only Release destroys it.
  ~CPolicySettingsSynchronizerImpl() override = default;
};
