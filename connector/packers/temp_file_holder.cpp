/*
 * Deletes temporary files in two stages, first through the framework and then with Win32, and
 * remembers the paths of those that would not go. The holder's destructor enters at the first
 * stage, and a later sweep retries the remembered paths.
 */
#include "connector/packers/temp_file_holder.h"

#include <windows.h>

#include <utility>
#include <vector>

#include "common/barriers.h"
#include "common/framework_objects.h"
#include "common/lock.h"
#include "connector/framework/velda_imports.h"
#include "sdk/velda/io.h"

namespace {

constexpr uint32_t kHolderDeleteFlags = 1;

qvr::Lock g_keptLock;
std::vector<std::wstring> g_kept;  // under g_keptLock

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// False when the file is still there afterwards.
bool DeleteWithWin32(const std::wstring& path) { return !Exists(path) || ::DeleteFileW(path.c_str()) || !Exists(path); }

void Keep(const std::wstring& path) {
  // Growing the list can throw, and this runs inside destructors, so the exception is swallowed
  // and the path is then not kept.
  qvr::barriers::SwallowAndTrace("DeleteTempFile", [&] {
    qvr::LockGuard guard(g_keptLock);
    g_kept.push_back(path);
  });
}

}  // namespace

TempFileHolder::~TempFileHolder() { DeleteTempFile(m_path, kHolderDeleteFlags); }

void DeleteTempFile(const std::wstring& path, uint32_t frameworkFlags) {
  if (path.empty()) return;
  qvr::barriers::SwallowAndTrace("DeleteTempFile", [&] {
    // These returns leave only the lambda; the Win32 deletion below still runs.
    if (g_vdDeleteFile == nullptr) return;
    AutoStringObject name(path.c_str());
    if (name.get() == nullptr) return;
    reinterpret_cast<velda::VdDeleteFileFn>(g_vdDeleteFile)(name.get(), frameworkFlags);
  });
  // The framework's deletion may fail or not happen.
  DeleteTempFileWithoutFramework(path);
}

void DeleteTempFileWithoutFramework(const std::wstring& path) {
  if (!path.empty() && !DeleteWithWin32(path)) Keep(path);
}

void DeleteTempFilesLeftOpen() {
  std::vector<std::wstring> kept;
  {
    qvr::LockGuard guard(g_keptLock);
    // Emptied by swap because Keep takes the same lock for each path that fails again.
    kept.swap(g_kept);
  }
  for (const std::wstring& path : kept)
    if (!DeleteWithWin32(path)) Keep(path);
}
