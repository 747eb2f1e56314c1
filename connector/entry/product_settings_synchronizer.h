// CProductSettingsSynchronizerImpl: the agent's ZQCONN::SettingsSynchronizer
// for the product's own settings sections. A section is a product profile
// of the same name, converted between its cProfile record and the agent's
// Params through the product link.
//
// The section list needs no link: it is the five fixed names followed by the
// names the agent wrote while the product had no such profile. Writes of
// "Hips" are skipped. The four profiles with issues are answered from what
// their last write returned; both the cache and the remembered names
// survive integration stop and start.
//
// Threads: one agent thread at a time (plain reference count, plain
// containers). Every section operation ends in the agent barrier.
#pragma once

#include <string>
#include <vector>

#include "connector/entry/agent_object.h"
#include "connector/settings/section_params_cache.h"

class CProductSettingsSynchronizerImpl : public CSettingsSynchronizerBaseImpl<ZQCONN::SettingsSynchronizer> {
 public:
  CProductSettingsSynchronizerImpl() = default;

  bool QueryInterface(const char* name, void** ppObject) override;
  void GetSectionsList(ZQSTD::TYWSTRARR& sections) override;
  void GetSection(const wchar_t* section, long reserved, ZQPAR::Params** params) override;
  void PutSection(const wchar_t* section, ZQPAR::Params* params, ZQPAR::Params** unused) override;
  bool DeleteSection(const wchar_t* section) override;

  // Appends the name unless an equal one is listed, or kMaxUnknownSections
  // are (the first name refused is traced, once).
  void AddUnknownSection(const wchar_t* section);
  static constexpr size_t kMaxUnknownSections = 1000;

 protected:
  // Only Release destroys it.
  ~CProductSettingsSynchronizerImpl() override = default;

 private:
  std::vector<std::wstring> m_unknownSections;
  bool m_unknownSectionsFull = false;
  SectionParamsCache m_paramsCache;
};
