/*
 * Implements making a temporary file, copying a file into an IO object and deleting a file, and
 * registers the three for lookup by id. Each call is logged first and returns a planned fault
 * before it checks arguments or touches the disk; later Win32 errors pass through ResultFromWin32.
 * The temporary folder comes from a setting that tests can change and the state reset clears.
 */
#include "testbed/velda/framework/file_functions.h"

#include <windows.h>

#include <vector>

#include "common/fixed_roots.h"
#include "common/owner.h"
#include "sdk/velda/ids.h"
#include "sdk/velda/io.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/framework/functions.h"
#include "testbed/velda/framework/io_object.h"
#include "testbed/velda/framework/string_object.h"

namespace velda::testbed {
namespace {

std::wstring g_tempFolder;  // empty: the default

constexpr uint32_t kCopyChunk = 64 * 1024;

// Stops at three characters so that a drive root keeps its backslash: "C:\" stays, while
// "C:\temp\" becomes "C:\temp".
std::wstring WithoutTrailingSlash(std::wstring folder) {
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return folder;
}

result_t GetTempName(velda::IString* name, const void* prefix, int32_t codePage) {
  return Guarded([&]() -> result_t {
    result_t forced;
    if (EnterCall(FunctionOp(kPluginIo, kFnVdGetTempFileName), name, {static_cast<uint32_t>(codePage)}, "", &forced))
      return forced;
    StringObject* target = StringObject::From(name);
    if (!target) return kErrInvalidArgument;
    std::wstring start = Widen(prefix, 0, codePage);
    std::wstring folder = TempFolder();
    wchar_t path[MAX_PATH] = {};
    // Unique number 0: the file is made now, so the name stays ours.
    if (!::GetTempFileNameW(folder.c_str(), start.c_str(), 0, path)) return ResultFromWin32(::GetLastError());
    target->SetText(path);
    return kOk;
  });
}

// Copies in chunks of up to 64 KB, writing from offset 0 of the destination. A failure part way
// leaves the chunks already written, and a destination that was longer than the source keeps its
// tail, since its size is never set here.
result_t Copy(velda::IString* source, velda::IObject* destination, uint32_t flags) {
  return Guarded([&]() -> result_t {
    result_t forced;
    if (EnterCall(FunctionOp(kPluginIo, kFnVdCopy), destination, {flags}, PrintableText(source), &forced))
      return forced;
    StringObject* from = StringObject::From(source);
    velda::IIo* to = IoOf(destination);
    if (!from || !to) return kErrInvalidArgument;
    qvr::UniqueFileHandle file(::CreateFileW(from->Text().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return ResultFromWin32(::GetLastError());
    std::vector<char> chunk(kCopyChunk);
    uint64_t offset = 0;
    for (;;) {
      DWORD read = 0;
      if (!::ReadFile(file.get(), chunk.data(), kCopyChunk, &read, nullptr)) return ResultFromWin32(::GetLastError());
      // A successful read of no bytes is the end of the file, so an empty source succeeds without
      // a single write.
      if (read == 0) return kOk;
      // Through the destination's own slot, as any caller of the IO would.
      result_t r = to->IoSeekWrite(nullptr, offset, chunk.data(), read);
      if (Failed(r)) return r;
      // A 100000-byte file is written as 65536 bytes at offset 0 and 34464 at offset 65536.
      offset += read;
    }
  });
}

result_t Delete(velda::IString* name, uint32_t flags) {
  return Guarded([&]() -> result_t {
    result_t forced;
    if (EnterCall(FunctionOp(kPluginIo, kFnDeleteFile), name, {flags}, PrintableText(name), &forced)) return forced;
    StringObject* target = StringObject::From(name);
    // An empty name is refused here and never reaches Win32.
    if (!target || target->Text().empty()) return kErrInvalidArgument;
    if (!::DeleteFileW(target->Text().c_str())) return ResultFromWin32(::GetLastError());
    return kOk;
  });
}

void ResetTempFolder() { g_tempFolder.clear(); }

FunctionRegistrar g_tempName(kPluginIo, kFnVdGetTempFileName, &GetTempName);
FunctionRegistrar g_copy(kPluginIo, kFnVdCopy, &Copy);
FunctionRegistrar g_delete(kPluginIo, kFnDeleteFile, &Delete);
StateHooks g_hooks(&ResetTempFolder, nullptr);

}  // namespace

// The folder set by SetTempFolder wins, then the redirected root, then the user's Windows
// temporary folder. The lock covers only the read of the setting and is released before the calls
// that follow.
std::wstring TempFolder() {
  {
    StateGuard guard(StateLock());
    if (!g_tempFolder.empty()) return g_tempFolder;
  }
  // While a test has moved the fixed roots its private folder is the
  // temporary folder, so a file left behind fails that test.
  if (qvr::FixedRootsRedirected()) return WithoutTrailingSlash(qvr::FixedFolder(L""));
  wchar_t folder[MAX_PATH + 1] = {};
  ::GetTempPathW(MAX_PATH + 1, folder);
  return WithoutTrailingSlash(folder);
}

void SetTempFolder(const wchar_t* folder) {
  StateGuard guard(StateLock());
  g_tempFolder = folder ? WithoutTrailingSlash(folder) : std::wstring();
}

}  // namespace velda::testbed
