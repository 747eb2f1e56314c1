// ApsZqPacker: packs one APS object of the GNX store into a zip package in a
// temporary file. The body is copied, through one buffer of at most 10240
// bytes, into a keyed body IO over a scratch IO: exactly the object's
// declared size, or the packing fails; that IO is stored as a
// quarantine-format container (stored property "cNP_QB_ID" only) in a
// temporary file; the container, named after the file-name part of the
// object's path, and "info.txt" (the product's package text) become the
// entries of the zip.
//
//   ApsZqPacker packer(*manager);
//   cRecString zipPath;
//   if (packer.PackObject(itemId, &zipPath)) ...  // zipPath names the caller's zip now
//
// A framework step that fails throws connector_helpers::BaseException
// ("%s. Error: %08X" with the step and its result, unit "aps_zq_packer");
// a remote_api::VeldaException inside is traced and gives false. Whatever
// the outcome, the objects made are closed and the container file is gone
// when PackObject returns; the zip file is gone unless it succeeded.
//
// Threading: the calling agent thread; every call makes its own objects and
// temporary files, so packings may run at once.
#pragma once

#include <cstdint>
#include <string>

#include "common/records/rec_string.h"
#include "ruk/objptr.h"
#include "sdk/product/gnx_aps_store.h"
#include "sdk/velda/object.h"

class ApsObjectsManager;

namespace packers {

// The body IO's key setting: written, without terminator, into the body IO's
// key property; its length goes into the key-length property. It only
// configures the body IO and never reaches a package or a trace.
constexpr char kApsBodyIoKey[] = "MQVXEPLWNGTZCYHB";

}  // namespace packers

class ApsZqPacker {
 public:
  // Takes one reference to the manager for the packer's life.
  explicit ApsZqPacker(ApsObjectsManager& manager);
  ~ApsZqPacker();
  ApsZqPacker(const ApsZqPacker&) = delete;
  ApsZqPacker& operator=(const ApsZqPacker&) = delete;

  bool PackObject(const std::wstring& objectId, cRecString* zipPath);
  // The whole body into `io`, with the object's description into `info`.
  bool saveApsObjectIntoTmpFile(const std::wstring& objectId, velda::IObject* io, gnx::ApsObjectInfo& info);
  // The source IO as a container in a new temporary file, named into containerPath.
  bool saveFileInZqqFormat(velda::IObject* service, velda::IObject* source, cRecString* containerPath);
  // The zip of the container and "info.txt" in a new temporary file, named
  // into zipPath. The item id names the container entry when the object's
  // own file name cannot.
  bool archivePackage(velda::IObject* service, cRecString containerPath, const cRecString& infoText,
                      gnx::ApsObjectInfo info, const std::wstring& objectId, cRecString* zipPath);

 private:
  ruk::objptr_t<ApsObjectsManager> m_manager;
};
