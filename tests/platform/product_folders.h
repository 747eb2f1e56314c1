// The product folders both hosts of the product's modules (the platform
// locator host and the application infrastructure) are tested with: the ones
// that are not absolute, which must be refused before anything is loaded,
// and absolute ones (a UNC folder among them) that pass on to the load. Run
// them inside a CurrentFolderGuard on the program folder, where the relative
// ones would find the testbed's modules if they were not refused.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tests/component_modules/component_module_guards.h"
#include "tests/support/test_env.h"

namespace qvr::test {

struct ProductFolderCase {
  const char* name;
  std::wstring folder;
  bool absolute;
};

inline std::vector<ProductFolderCase> ProductFolderCases() {
  const std::wstring program = ProgramFolder();
  const std::wstring last = program.substr(program.find_last_of(L"\\/") + 1);
  std::wstring slashed = Current().folder.empty() ? program + L"\\missing" : Current().folder;
  for (wchar_t& c : slashed)
    if (c == L'\\') c = L'/';
  return {
      {"empty", L"", false},
      {"root of the current drive", L"\\", false},
      {"root of the current drive, forward", L"/", false},
      {"the current folder", L".", false},
      {"relative to the current folder", L"..\\" + last, false},
      {"the current folder of a drive", program.substr(0, 2), false},
      {"relative to a drive's current folder", program.substr(0, 2) + L".", false},
      {"a UNC folder", L"\\\\qvr-no-such-server\\share\\product", true},
      {"a drive folder with forward slashes, without the module", slashed, true},
  };
}

// Makes `folder` the process's current folder while it lives.
class CurrentFolderGuard {
 public:
  explicit CurrentFolderGuard(const std::wstring& folder) {
    wchar_t previous[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, previous);
    m_previous = previous;
    ::SetCurrentDirectoryW(folder.c_str());
  }
  ~CurrentFolderGuard() { ::SetCurrentDirectoryW(m_previous.c_str()); }
  CurrentFolderGuard(const CurrentFolderGuard&) = delete;
  CurrentFolderGuard& operator=(const CurrentFolderGuard&) = delete;

 private:
  std::wstring m_previous;
};

}  // namespace qvr::test
