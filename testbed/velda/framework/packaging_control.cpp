// The packaging part of vdremote.dll's control interface.
#include "testbed/velda/framework/packaging_control.h"

#include "testbed/velda/framework/container_format.h"
#include "testbed/velda/framework/file_functions.h"
#include "testbed/velda/framework/text_functions.h"

namespace velda::testbed {

namespace {

// Holds no state: each member forwards to a free function, and the settings stay with those
// functions. The qualified names matter, since a plain SetTempFolder here would find the member
// itself and recurse without end.
class PackagingControlImpl final : public PackagingControl {
 public:
  void SetTempFolder(const wchar_t* folder) override { velda::testbed::SetTempFolder(folder); }
  std::wstring TempFolder() override { return velda::testbed::TempFolder(); }
  bool ReadContainer(const std::wstring& path, StoredContainer* out) override { return ReadContainerFile(path, out); }
  void SetNarrowCodePage(uint32_t codePage) override { velda::testbed::SetNarrowCodePage(codePage); }
};

}  // namespace

PackagingControl& ThePackagingControl() {
  // Built on the first call, which C++ guards against concurrent callers, and then shared by all
  // of them.
  static PackagingControlImpl control;
  return control;
}

}  // namespace velda::testbed
