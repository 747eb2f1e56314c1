#include "connector/packers/temp_file_holder.h"

#include "common/barriers.h"
#include "common/framework_objects.h"
#include "connector/framework/velda_imports.h"
#include "sdk/velda/io.h"

namespace {
constexpr uint32_t kHolderDeleteFlags = 1;
}  // namespace

TempFileHolder::~TempFileHolder() {
  qvr::barriers::SwallowAndTrace("TempFileHolder::~TempFileHolder", [&] {
    if (m_path.empty() || g_vdDeleteFile == nullptr) return;
    AutoStringObject name(m_path, true);
    if (name.get() == nullptr) return;
    reinterpret_cast<velda::VdDeleteFileFn>(g_vdDeleteFile)(name.get(), kHolderDeleteFlags);
  });
}

cRecString TempFileHolder::Release() {
  cRecString path(std::move(m_path));
  m_path = cRecString();
  return path;
}
