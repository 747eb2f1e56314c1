/*
 * Writes the registry values and creates the trace folder that stand for an installed product, and
 * removes them again. The constructor does the writing and gathers the outcome in m_written;
 * CreateConnectionStateKey adds one more key when it is called. The destructor deletes the vendor
 * key with all that lies below it. TraceFiles and ReadFile give access to the traces, whose folder
 * goes with the object unless m_keepTraceFolder is set.
 */
#include "testbed/agent/product_installation.h"

#include "common/owner.h"
#include "testbed/support/folder_tree.h"

namespace qvr::testbed::agent {
namespace {

// The other keys lie below this one, which lets a single tree delete cover them; a key added
// elsewhere needs its own cleanup.
constexpr wchar_t kVendorKey[] = L"Software\\OstrovanLab";
constexpr wchar_t kEnvironmentKey[] = L"Software\\OstrovanLab\\protected\\TRV10\\environment";
constexpr wchar_t kConnectionStateKey[] = L"Software\\OstrovanLab\\Components\\34\\1103\\1.0.0.0\\Statistics\\AVState";
constexpr wchar_t kTraceSettingsKey[] = L"Software\\OstrovanLab\\protected\\TRV10\\Trace\\Default";

bool SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
  // The byte count includes the terminating null, as REG_SZ data requires: the text "0" is stored
  // as two characters, four bytes.
  return ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool SetDword(HKEY key, const wchar_t* name, DWORD value) {
  return ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
         ERROR_SUCCESS;
}

}  // namespace

std::wstring ProductInstallation::ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  size_t slash = folder.rfind(L'\\');
  // C:\demo\agent.exe gives C:\demo, without a trailing backslash; a path that has no backslash
  // gives an empty string.
  return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash);
}

ProductInstallation::ProductInstallation(const std::wstring& traceFolder) : m_traceFolder(traceFolder) {
  qvr::UniqueKey environment;
  // Writing under HKEY_LOCAL_MACHINE normally needs administrator rights. Without this key the
  // constructor stops, and neither the trace folder nor the trace settings are made.
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kEnvironmentKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        environment.addressof(), nullptr) != ERROR_SUCCESS)
    return;
  m_written = SetString(environment.get(), L"ProductRoot", ProgramFolder());
  if (!m_traceFolder.empty()) {
    ::CreateDirectoryW(m_traceFolder.c_str(), nullptr);
    // The write stands to the left of the && so that it is done even after an earlier failure,
    // which m_written still keeps.
    m_written = SetString(environment.get(), L"TraceRoot", m_traceFolder) && m_written;
    // "0": the trace file is written in clear.
    m_written = SetString(environment.get(), L"EncryptSupportInfo", L"0") && m_written;
    qvr::UniqueKey trace;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTraceSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          trace.addressof(), nullptr) == ERROR_SUCCESS) {
      m_written =
          SetDword(trace.get(), L"TraceFileEnable", 1) && SetDword(trace.get(), L"TraceFileMaxLevel", 500) && m_written;
    } else {
      m_written = false;
    }
  }
}

bool ProductInstallation::CreateConnectionStateKey() {
  qvr::UniqueKey key;
  return ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kConnectionStateKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           key.addressof(), nullptr) == ERROR_SUCCESS;
}

ProductInstallation::~ProductInstallation() {
  ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kVendorKey);
  ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kVendorKey);
  if (!m_traceFolder.empty() && !m_keepTraceFolder) qvr::testbed::RemoveFolderTree(m_traceFolder);
}

std::vector<std::wstring> ProductInstallation::TraceFiles() const {
  std::vector<std::wstring> files;
  if (m_traceFolder.empty()) return files;
  WIN32_FIND_DATAW data;
  const qvr::UniqueFindHandle find(::FindFirstFileW((m_traceFolder + L"\\*").c_str(), &data));
  if (!find) return files;
  // FindFirstFileW has already delivered an entry, hence the test at the end. Folders are skipped,
  // "." and ".." among them, and not searched.
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files.push_back(m_traceFolder + L"\\" + data.cFileName);
  } while (::FindNextFileW(find.get(), &data));
  return files;
}

std::string ProductInstallation::ReadFile(const std::wstring& path) {
  // Sharing for writing lets a file be read while its writer still has it open. A file that cannot
  // be opened gives the same empty string as an empty one.
  const qvr::UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                 nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return std::string();
  std::string content;
  char buffer[4096];
  DWORD read = 0;
  while (::ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) content.append(buffer, read);
  return content;
}

}  // namespace qvr::testbed::agent
