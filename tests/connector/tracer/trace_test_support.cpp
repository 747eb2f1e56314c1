/*
 * Writes and deletes registry keys under the test's machine root, reads log files back and records
 * debug output. The setters share Create, which opens a key or makes it, so a test need not call
 * CreateKey first. Debug output goes through globals: the exception handler appends to one list
 * under a mutex, and DebugOutputCapture reads or empties that list under the same mutex.
 */
#include "tests/connector/tracer/trace_test_support.h"

#include <gtest/gtest.h>

#include "common/fixed_roots.h"
#include "common/owner.h"

namespace qvr::test {
namespace {

// RegCreateKeyExW also makes missing parent keys. A failure is recorded without ending the test.
qvr::UniqueKey Create(const wchar_t* key) {
  qvr::UniqueKey handle;
  EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(qvr::MachineRoot(), key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                           handle.addressof(), nullptr))
      << key;
  return handle;
}

}  // namespace

// Works on the whole tree and not on what this object wrote, so an inner helper that ends also
// removes the keys of an outer one. RegDeleteKeyW leaves Software in place while it still has
// subkeys.
ScopedMachineKeys::~ScopedMachineKeys() {
  RegDeleteTreeW(qvr::MachineRoot(), L"Software\\OstrovanLab");
  RegDeleteKeyW(qvr::MachineRoot(), L"Software\\OstrovanLab");
  RegDeleteKeyW(qvr::MachineRoot(), L"Software");
}

void ScopedMachineKeys::CreateKey(const wchar_t* key) { Create(key); }

void ScopedMachineKeys::SetString(const wchar_t* key, const wchar_t* name, const wchar_t* value) {
  const qvr::UniqueKey handle = Create(key);
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(handle.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                          static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t))));
}

void ScopedMachineKeys::SetNarrowString(const wchar_t* key, const char* name, const char* value) {
  const qvr::UniqueKey handle = Create(key);
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(handle.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                          static_cast<DWORD>(strlen(value) + 1)));
}

void ScopedMachineKeys::SetDword(const wchar_t* key, const wchar_t* name, DWORD value) {
  const qvr::UniqueKey handle = Create(key);
  EXPECT_EQ(ERROR_SUCCESS,
            RegSetValueExW(handle.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)));
}

void ScopedMachineKeys::SetBinary(const wchar_t* key, const wchar_t* name, const void* data, DWORD size) {
  const qvr::UniqueKey handle = Create(key);
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(handle.get(), name, 0, REG_BINARY, static_cast<const BYTE*>(data), size));
}

void ScopedMachineKeys::DeleteValue(const wchar_t* key, const wchar_t* name) {
  // Create makes a missing key, so the key exists afterwards even if there was no value to delete.
  const qvr::UniqueKey handle = Create(key);
  RegDeleteValueW(handle.get(), name);
}

std::string ReadWholeFile(const std::wstring& path) {
  // Sharing write access lets a log be read while its writer still has it open.
  const qvr::UniqueFileHandle file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return std::string();
  std::string content;
  char chunk[4096];
  DWORD read = 0;
  while (ReadFile(file.get(), chunk, sizeof(chunk), &read, nullptr) && read > 0) content.append(chunk, read);
  return content;
}

}  // namespace qvr::test

#include <mutex>

namespace qvr::test {
namespace {

constexpr DWORD kDebugPrintException = 0x40010006;

// A vectored handler gets no context pointer, so the list is global and two captures alive at once
// would share it.
std::mutex g_captureMutex;
std::vector<std::string> g_captured;

LONG CALLBACK CaptureDebugPrint(EXCEPTION_POINTERS* info) {
  EXCEPTION_RECORD* record = info->ExceptionRecord;
  if (record->ExceptionCode != kDebugPrintException || record->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
  const char* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
  // The length includes the terminator: "ab" arrives as 3 and is stored as 2 characters. A length
  // of 0 is caught so that the subtraction cannot wrap.
  size_t length = static_cast<size_t>(record->ExceptionInformation[0]);
  std::string line = text ? std::string(text, length ? length - 1 : 0) : std::string();
  std::lock_guard<std::mutex> lock(g_captureMutex);
  g_captured.push_back(line);
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

DebugOutputCapture::DebugOutputCapture() {
  Clear();
  handler_ = AddVectoredExceptionHandler(1, &CaptureDebugPrint);
}

DebugOutputCapture::~DebugOutputCapture() { RemoveVectoredExceptionHandler(handler_); }

std::vector<std::string> DebugOutputCapture::Lines() {
  std::lock_guard<std::mutex> lock(g_captureMutex);
  return g_captured;
}

size_t DebugOutputCapture::Count() {
  std::lock_guard<std::mutex> lock(g_captureMutex);
  return g_captured.size();
}

void DebugOutputCapture::Clear() {
  std::lock_guard<std::mutex> lock(g_captureMutex);
  g_captured.clear();
}

}  // namespace qvr::test
