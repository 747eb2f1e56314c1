/*
 * Keeps names in a lock-guarded std::map whose nodes never move, so text pointers from Find and
 * Insert outlive the lock until Clear.
 */
#include "connector/product_link/localized_names.h"

namespace product_link {

const wchar_t* LocalizedNames::Find(const std::wstring& profile) {
  qvr::LockGuard hold(m_lock);
  const auto found = m_names.find(profile);
  return found != m_names.end() ? found->second.c_str() : nullptr;
}

const wchar_t* LocalizedNames::Insert(const std::wstring& profile, const std::wstring& name, bool* inserted) {
  qvr::LockGuard hold(m_lock);
  // For a profile already present, emplace keeps the old entry, so racing callers get the same
  // pointer.
  const auto result = m_names.emplace(profile, name);
  if (inserted != nullptr) *inserted = result.second;
  return result.first->second.c_str();
}

std::vector<std::wstring> LocalizedNames::Profiles() {
  qvr::LockGuard hold(m_lock);
  // Copies, so the caller can walk them unlocked and call Find.
  std::vector<std::wstring> profiles;
  for (const auto& entry : m_names) profiles.push_back(entry.first);
  return profiles;
}

void LocalizedNames::Clear() {
  qvr::LockGuard hold(m_lock);
  m_names.clear();
}

}  // namespace product_link
