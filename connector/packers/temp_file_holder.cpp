#include "connector/packers/temp_file_holder.h"

#include <windows.h>

#include "common/barriers.h"
#include "common/framework_objects.h"
#include "connector/framework/velda_imports.h"
#include "sdk/velda/io.h"

namespace {
constexpr uint32_t kHolderDeleteFlags = 1;
}  // namespace

TempFileHolder::~TempFileHolder() {
  if (m_path.empty()) return;
  qvr::barriers::SwallowAndTrace("TempFileHolder::~TempFileHolder", [&] {
    if (g_vdDeleteFile == nullptr) return;
    AutoStringObject name(m_path.c_str());
    if (name.get() == nullptr) return;
    reinterpret_cast<velda::VdDeleteFileFn>(g_vdDeleteFile)(name.get(), kHolderDeleteFlags);
  });
  // A failure of the framework's own deletion must not leave the file behind.
  if (::GetFileAttributesW(m_path.c_str()) != INVALID_FILE_ATTRIBUTES) ::DeleteFileW(m_path.c_str());
}
