// Helpers of the tracer's tests: the tracer's registry keys under the test's
// scratch machine root, removed again when the helper ends, and folder trees.
#pragma once

#include <windows.h>

#include <string>

#include "tests/support/test_env.h"
#include <vector>

namespace qvr::test {

class ScopedMachineKeys {
 public:
  static constexpr const wchar_t* kEnvironment = L"Software\\OstrovanLab\\protected\\TRV10\\environment";
  static constexpr const wchar_t* kData = L"Software\\OstrovanLab\\protected\\TRV10\\Data";
  static constexpr const wchar_t* kTrace = L"Software\\OstrovanLab\\protected\\TRV10\\Trace";

  ScopedMachineKeys() = default;
  ScopedMachineKeys(const ScopedMachineKeys&) = delete;
  ScopedMachineKeys& operator=(const ScopedMachineKeys&) = delete;
  // Removes everything below "Software\OstrovanLab" of the machine root.
  ~ScopedMachineKeys();

  void CreateKey(const wchar_t* key);
  void SetString(const wchar_t* key, const wchar_t* name, const wchar_t* value);
  void SetNarrowString(const wchar_t* key, const char* name, const char* value);
  void SetDword(const wchar_t* key, const wchar_t* name, DWORD value);
  void DeleteValue(const wchar_t* key, const wchar_t* name);
  void SetBinary(const wchar_t* key, const wchar_t* name, const void* data, DWORD size);
};

// The whole content of a file; empty when it cannot be read.
std::string ReadWholeFile(const std::wstring& path);

}  // namespace qvr::test

namespace qvr::test {

// Collects what OutputDebugStringA sends while it lives (a vectored handler
// takes the debug-print exception before anyone else sees it).
class DebugOutputCapture {
 public:
  DebugOutputCapture();
  ~DebugOutputCapture();
  DebugOutputCapture(const DebugOutputCapture&) = delete;
  DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

  std::vector<std::string> Lines();
  size_t Count();
  void Clear();

 private:
  void* handler_;
};

}  // namespace qvr::test
