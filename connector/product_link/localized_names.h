// The localized names of the product's profiles, by profile name: filled by
// agent threads as the sections are listed, walked by a disconnect for the
// tasks it tells the agent of. Insert-only: a name handed out stays valid
// (and unchanged) as long as the cache lives, so callers keep the pointer.
//
// Threading: any thread; its own lock is held only inside its members.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/lock.h"

namespace product_link {

class LocalizedNames {
 public:
  // The stored name, or null.
  const wchar_t* Find(const std::wstring& profile);
  // Stores `name` unless the profile has one; the stored name, and whether
  // this call stored it.
  const wchar_t* Insert(const std::wstring& profile, const std::wstring& name, bool* inserted = nullptr);
  // The profiles named, in order.
  std::vector<std::wstring> Profiles();
  // Only once no caller holds a name any more (the link's destruction).
  void Clear();

 private:
  qvr::Lock m_lock;
  std::map<std::wstring, std::wstring> m_names;  // under m_lock
};

}  // namespace product_link
