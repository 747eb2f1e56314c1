/*
 * Finds a folder that trace files can be written to, builds a trace file's name, and formats and
 * scrambles the lines that go into it. FindTraceFolder tries its candidates in a fixed order,
 * leaves the chosen one in the caller's buffer and tests each by creating a temporary file there.
 * ReadProductVersionInfo reads the version and hotfix from the registry, which BuildTraceFileName
 * combines with folder, time, process id and module tag. The functions keep no state between
 * calls, and text that does not fit is cut, not reported.
 */
#include "connector/tracer/trace_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "common/fixed_roots.h"
#include "common/owner.h"

namespace trace_files {
namespace {

const wchar_t kDataKey[] = L"Software\\OstrovanLab\\protected\\TRV10\\Data";

// Indexed by level / 100, so the order is part of the meaning: 300 to 399 give "ERR", 500 to 599
// give "NTF".
const char* const kLevelNames[] = {"ALW", "FTL", "DNG", "ERR", "IMP", "NTF", "NOI", "SPM", "ANN", "FFR"};

// Appends `text` to the NUL-terminated `buffer` of `size` characters, cutting
// it at the buffer's end.
void AppendTruncated(wchar_t* buffer, size_t size, const wchar_t* text) {
  if (size == 0) return;
  // The search stops at size - 1, so even an unterminated buffer leaves room for the terminator.
  // With size 8, "abcd" plus "efghi" becomes "abcdefg".
  size_t used = wcsnlen(buffer, size - 1);
  while (*text && used + 1 < size) buffer[used++] = *text++;
  buffer[used] = 0;
}

// The text must not lie in the buffer itself, because the first character is cleared before the
// text is read.
void CopyTruncated(wchar_t* buffer, size_t size, const wchar_t* text) {
  if (size == 0) return;
  buffer[0] = 0;
  AppendTruncated(buffer, size, text);
}

void StripTrailingBackslash(std::wstring& path) {
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
}

// A wide text value read into the buffer's whole capacity and terminated at
// its end. An empty value names no folder (it would probe the current one).
bool ReadFolderValue(HKEY key, const wchar_t* name, wchar_t* buffer, DWORD size) {
  // The registry counts in bytes while size counts characters. A value that fills the buffer
  // without a terminator loses its last character to one.
  DWORD bytes = size * sizeof(wchar_t);
  DWORD type = 0;
  if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS)
    return false;
  DWORD chars = bytes / sizeof(wchar_t);
  buffer[chars < size ? chars : size - 1] = 0;
  buffer[size - 1] = 0;
  return buffer[0] != 0;
}

// Takes `folder` as the candidate in the buffer; returns whether it is
// writable.
bool TakeCandidate(wchar_t* buffer, DWORD size, const std::wstring& folder) {
  CopyTruncated(buffer, size, folder.c_str());
  return IsTraceFolderWritable(buffer);
}

typedef HRESULT(WINAPI* SHGetFolderPathWFn)(HWND, int, HANDLE, DWORD, LPWSTR);

bool CommonAppDataFolder(std::wstring* out) {
  // Only the system directory is searched, so a DLL of the same name elsewhere is not loaded. The
  // module must stay loaded until the function pointer has been called.
  qvr::UniqueModule shfolder(::LoadLibraryExW(L"shfolder.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (!shfolder) return false;
  bool found = false;
  auto get = reinterpret_cast<SHGetFolderPathWFn>(
      reinterpret_cast<void*>(::GetProcAddress(shfolder.get(), "SHGetFolderPathW")));
  wchar_t path[MAX_PATH] = {};
  if (get && SUCCEEDED(get(nullptr, 0x23, nullptr, 0, path))) {
    std::wstring folder = path;
    StripTrailingBackslash(folder);
    *out = folder + L"\\Ostrovan Lab";
    found = true;
  }
  return found;
}

}  // namespace

std::string TraceLevelName(unsigned level) {
  unsigned hundreds = level / 100;
  // Levels past the table are written as plain numbers: 1000 gives index 10 and comes out as
  // "1000".
  if (hundreds < sizeof(kLevelNames) / sizeof(kLevelNames[0])) return kLevelNames[hundreds];
  char number[16];
  _snprintf(number, sizeof(number), "%u", level);
  number[sizeof(number) - 1] = 0;
  return number;
}

// The buffer must hold kLineBufferSize characters. The result counts CR and LF but not the NUL.
size_t FormatTraceLine(char* buffer, const SYSTEMTIME& t, DWORD threadId, long rootProperty, unsigned level,
                       const char* text) {
  const size_t tail = 3;  // CR, LF, NUL
  std::string levelName = TraceLevelName(level);
  int prefix =
      _snprintf(buffer, kLineBufferSize - tail, "%02d:%02d:%02d.%03d\t%03x\t%d\t%s\t", t.wHour, t.wMinute, t.wSecond,
                t.wMilliseconds, static_cast<unsigned>(threadId), static_cast<int>(rootProperty), levelName.c_str());
  // A negative result means the prefix was cut; it then fills everything but the tail, and room
  // for the text becomes 0.
  size_t used = prefix < 0 ? kLineBufferSize - tail : static_cast<size_t>(prefix);
  if (!text) text = "";
  size_t room = kLineBufferSize - tail - used;
  size_t length = strnlen(text, room);
  memcpy(buffer + used, text, length);
  used += length;
  buffer[used++] = '\r';
  buffer[used++] = '\n';
  buffer[used] = 0;
  return used;
}

// XOR with a fixed mask is its own inverse, so a second pass restores the bytes, and a block may
// be processed in pieces.
void ScrambleTraceBytes(char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(data[i] ^ kScrambleMask);
}

bool IsTraceFolderWritable(const wchar_t* folder) {
  if (!folder || !*folder) return false;
  wchar_t probe[MAX_PATH];
  // The 0 makes the call create a uniquely named file, so a folder that refuses new files already
  // fails here.
  if (!::GetTempFileNameW(folder, L"tw", 0, probe)) return false;
  bool writable;
  {
    // Opened without sharing, so the handle has to be closed by the end of this block or the
    // deletion below would fail.
    qvr::UniqueFileHandle file(
        ::CreateFileW(probe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr));
    writable = file.valid();
  }
  // GetTempFileNameW created the file even when it cannot be opened now.
  ::SetFileAttributesW(probe, FILE_ATTRIBUTE_NORMAL);
  ::DeleteFileW(probe);
  return writable;
}

// Gives 64-bit and 32-bit processes the same 32-bit registry view. Version 5.0 gets 0, 5.1 and
// later get the flag.
REGSAM RegistryViewFlag() {
  DWORD version = ::GetVersion();
  DWORD major = LOBYTE(LOWORD(version));
  DWORD minor = HIBYTE(LOWORD(version));
  return (major > 5 || (major == 5 && minor > 0)) ? KEY_WOW64_32KEY : 0;
}

// On false the buffer may still hold the last rejected candidate, so callers must go by the
// result.
bool FindTraceFolder(wchar_t* buffer, DWORD size) {
  if (!buffer || size == 0) return false;
  buffer[0] = 0;

  {
    qvr::UniqueKey environment;
    if (::RegOpenKeyExW(qvr::MachineRoot(), kEnvironmentKey, 0, KEY_READ | RegistryViewFlag(),
                        environment.addressof()) == ERROR_SUCCESS) {
      bool candidate = ReadFolderValue(environment.get(), L"TraceRoot", buffer, size);
      // DataRoot is read only when TraceRoot is missing or empty; a TraceRoot that is not writable
      // leads straight to the fixed folders.
      if (!candidate) candidate = ReadFolderValue(environment.get(), L"DataRoot", buffer, size);
      if (candidate && IsTraceFolderWritable(buffer)) return true;
    }
  }

  std::wstring folder;
  if (size >= MAX_PATH && CommonAppDataFolder(&folder) && TakeCandidate(buffer, size, qvr::FixedFolder(folder)))
    return true;

  wchar_t temp[MAX_PATH + 1] = {};
  DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  if (length > 0 && length <= MAX_PATH) {
    // The returned path ends in a backslash, which length - 1 drops. A length above MAX_PATH would
    // be a required size, not a path.
    folder.assign(temp, length - 1);
    if (TakeCandidate(buffer, size, qvr::FixedFolder(folder))) return true;
  }

  folder = qvr::FixedFolder(L"C:\\Temp");
  ::CreateDirectoryW(folder.c_str(), nullptr);
  return TakeCandidate(buffer, size, folder);
}

// Picks the highest character code, not the last letter: "ACB" gives C. Null or empty text gives
// 0, which adds nothing to the file name.
wchar_t HotfixLetter(const wchar_t* text) {
  wchar_t highest = 0;
  for (; text && *text; ++text)
    if (*text > highest) highest = *text;
  return highest;
}

ProductVersionInfo ReadProductVersionInfo() {
  ProductVersionInfo info;
  qvr::UniqueKey environment;
  if (::RegOpenKeyExW(qvr::MachineRoot(), kEnvironmentKey, 0, KEY_READ | RegistryViewFlag(), environment.addressof()) !=
      ERROR_SUCCESS)
    return info;
  char text[64] = {};
  // One byte is held back so that a value stored without a terminator can still be terminated.
  DWORD bytes = sizeof(text) - 1;
  DWORD type = 0;
  if (::RegQueryValueExA(environment.get(), "ProductVersion", nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) ==
          ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    text[bytes < sizeof(text) ? bytes : sizeof(text) - 1] = 0;
    // A shorter version such as "10.2" sets the first two numbers and leaves the others at their
    // initial values.
    sscanf(text, "%d.%d.%d.%d", &info.version[0], &info.version[1], &info.version[2], &info.version[3]);
  }
  environment.reset();

  qvr::UniqueKey data;
  if (::RegOpenKeyExW(qvr::MachineRoot(), kDataKey, 0, KEY_READ | RegistryViewFlag(), data.addressof()) ==
      ERROR_SUCCESS) {
    wchar_t hotfix[MAX_PATH + 1] = {};
    DWORD hotfixBytes = MAX_PATH * sizeof(wchar_t);
    if (::RegQueryValueExW(data.get(), L"ProductHotfix", nullptr, &type, reinterpret_cast<BYTE*>(hotfix),
                           &hotfixBytes) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
      hotfix[hotfixBytes / sizeof(wchar_t)] = 0;
      info.hotfix = HotfixLetter(hotfix);
    }
  }
  return info;
}

void BuildTraceFileName(wchar_t* buffer, size_t size, const wchar_t* folder, const ProductVersionInfo& version,
                        bool shortName, const SYSTEMTIME& t, DWORD processId, const wchar_t* moduleTag,
                        const wchar_t* extension) {
  if (size == 0) return;
  std::wstring base = folder ? folder : L"";
  StripTrailingBackslash(base);
  CopyTruncated(buffer, size, base.c_str());
  AppendTruncated(buffer, size, L"\\");

  wchar_t hotfix[2] = {version.hotfix, 0};
  wchar_t part[128];
  _snwprintf(part, 127, L"%sTRV.%i.%i.%i.%i%s_", L"", version.version[0], version.version[1], version.version[2],
             version.version[3], hotfix);
  part[127] = 0;
  AppendTruncated(buffer, size, part);

  std::wstring rest(MAX_PATH + 64, L'\0');
  int written;
  if (shortName) {
    written = _snwprintf(&rest[0], rest.size() - 1, L"%03d.%s.%s", processId, moduleTag, extension);
  } else {
    // On 7 March at 14:05, process 8 gives "03.07_14.05_008." followed by the tag and extension;
    // the short form starts at "008.".
    written = _snwprintf(&rest[0], rest.size() - 1, L"%02d.%02d_%02d.%02d_%03d.%s.%s", t.wMonth, t.wDay, t.wHour,
                         t.wMinute, processId, moduleTag, extension);
  }
  (void)written;
  rest[rest.size() - 1] = 0;
  AppendTruncated(buffer, size, rest.c_str());
}

}  // namespace trace_files
