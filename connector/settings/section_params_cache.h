// The sections whose product profiles have issues ("NetWatch", "Firewall",
// "SW2U", "EntAppControllerService"), and the cache a settings synchronizer
// keeps of what its last write of each returned to the agent, so that later
// reads answer from it without asking the product.
//
// Names are compared exactly (case-sensitive, whole string). Each entry
// holds one reference to its Params; an entry changes only when a write of
// its name stores a new one, and is erased only by Erase (a policy
// section's deletion).
//
// Threads: one agent thread at a time, as the synchronizers are called.
#pragma once

#include <map>
#include <string>

#include "common/sdk_ptr.h"
#include "sdk/agent/zqpar.h"

bool IsProfileWithIssues(const wchar_t* section);

class SectionParamsCache {
 public:
  // The cached Params of the name, without a reference added; null when none.
  ZQPAR::Params* Find(const wchar_t* section) const;
  // Keeps params (one reference added) under the name; the one kept before is
  // released. Traces as the synchronizers' writes do ("CON\t<owner>::...").
  void Store(const char* owner, const wchar_t* section, ZQPAR::Params* params);
  // The entry of the name released and removed.
  void Erase(const wchar_t* section);

 private:
  std::map<std::wstring, SdkPtr<ZQPAR::Params>> m_entries;
};
