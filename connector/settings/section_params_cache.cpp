/*
 * Recognises the section names with known issues and keeps one Params per section name in a map,
 * where SdkPtr holds the reference for as long as the entry lives.
 */
#include "connector/settings/section_params_cache.h"

#include <cwchar>

#include "common/records/framework_binding.h"

bool IsProfileWithIssues(const wchar_t* section) {
  static const wchar_t* const kNames[] = {L"NetWatch", L"Firewall", L"SW2U", L"EntAppControllerService"};
  if (section == nullptr) return false;
  for (const wchar_t* name : kNames)
    if (std::wcscmp(section, name) == 0) return true;
  return false;
}

ZQPAR::Params* SectionParamsCache::Find(const wchar_t* section) const {
  if (section == nullptr) return nullptr;
  const auto found = m_entries.find(section);
  return found == m_entries.end() ? nullptr : found->second.get();
}

void SectionParamsCache::Store(const char* owner, const wchar_t* section, ZQPAR::Params* params) {
  // Indexing creates an empty entry for a new name, so a non-null pointer here means an earlier
  // write is being replaced.
  SdkPtr<ZQPAR::Params>& entry = m_entries[section];
  if (entry) {
    Trace(g_root, 400, "CON\t%s: Releasing previous cache...", owner);
    entry = nullptr;
  }
  entry = params;
  Trace(g_root, 400, "CON\t%s: Cached.", owner);
}

// A null or unknown name changes nothing.
void SectionParamsCache::Erase(const wchar_t* section) {
  if (section != nullptr) m_entries.erase(section);
}
