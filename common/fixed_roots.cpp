/*
 * Answers lookups of the machine key and fixed folders from two module-wide settings, falling back
 * to the real ones while these are unset. The settings are plain globals without a lock.
 */
#include "common/fixed_roots.h"

namespace qvr {
namespace {
HKEY g_machineRoot = nullptr;
std::wstring g_folderBase;
}  // namespace

HKEY MachineRoot() { return g_machineRoot ? g_machineRoot : HKEY_LOCAL_MACHINE; }

bool FixedRootsRedirected() { return g_machineRoot != nullptr || !g_folderBase.empty(); }

std::wstring FixedFolder(const std::wstring& path) {
  if (g_folderBase.empty()) return path;
  std::wstring rest;
  rest.reserve(path.size());
  // Slashes become backslashes too: "C:/Temp" under base "D:\t" gives "D:\t\C\Temp".
  for (wchar_t c : path) {
    if (c == L':') continue;
    rest.push_back(c == L'/' ? L'\\' : c);
  }
  while (!rest.empty() && rest.front() == L'\\') rest.erase(rest.begin());
  std::wstring out = g_folderBase;
  if (!out.empty() && out.back() != L'\\') out.push_back(L'\\');
  return out + rest;
}

void SetFixedRoots(HKEY machineRoot, const wchar_t* folderBase) {
  g_machineRoot = machineRoot;
  g_folderBase = folderBase ? folderBase : L"";
}

}  // namespace qvr
