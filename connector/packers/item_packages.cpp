/*
 * Builds the zip for one stored list item, in two variants that share the same steps: check the id
 * and get the product's service, open a package on a new temporary file, add the entries, close,
 * check what was written, and give the file to the caller. The quarantine variant copies a file
 * that already exists, while the application control variant first has a container made and
 * deletes it afterwards. Failures leave as exceptions, with framework exceptions changed into the
 * connector's own type. The file holders are declared outside the try blocks and the package
 * objects inside, so files are closed before they are deleted.
 */
#include "connector/packers/item_packages.h"

#include <string>

#include "common/agent_errors.h"
#include "common/base_exception.h"
#include "common/framework_objects.h"
#include "common/framework_text.h"
#include "common/records/framework_binding.h"
#include "common/records/mem_chunk.h"
#include "common/records/threat_records.h"
#include "common/remote_helpers.h"
#include "common/sdk_text_helpers.h"
#include "connector/framework/velda_imports.h"
#include "connector/link_services/product_services.h"
#include "connector/list_sources/app_ctrl_helpers.h"
#include "connector/packers/packer_file_helpers.h"
#include "connector/packers/qb_formatted_file.h"
#include "connector/packers/qb_object.h"
#include "connector/packers/temp_file_holder.h"
#include "sdk/agent/zqerr.h"
#include "sdk/velda/io.h"
#include "sdk/velda/packaging.h"

namespace {

constexpr char kSourceUnit[] = "send2zq_packer";
constexpr uint32_t kZipAccessMode = 3;
constexpr uint32_t kZipOpenMode = 7;
constexpr uint32_t kCopyFlags = 1;

// The lines a builder's failures carry.
struct BuilderLines {
  // Filled by position, so the field order must match the two tables below: the third value, 582
  // or 524, is the one for a missing service.
  int noItemId;
  int noProduct;
  int noService;
  int tempName;
  int zipIo;
  int createPackage;
  int setFormat;
  int packageDone;
  int frameworkException;
  int notWritten;
};
constexpr BuilderLines kQBLines{573, 578, 582, 593, 596, 602, 603, 604, 612, 613};
constexpr BuilderLines kAppLines{515, 520, 524, 532, 535, 541, 542, 543, 561, 562};
// A Quarantine/Backup item without a stored object.
constexpr int kNoQuarantineObjectLine = 586;

// The step texts of the package object's creation, which differ between the builders.
struct PackageSteps {
  const char* create;
  const char* setFormat;
  const char* done;
};
constexpr PackageSteps kQBSteps{"CreateObject PackageOS", "SetDWord PackageOS", "CreateObjectDone PackageOS"};
constexpr PackageSteps kAppSteps{"sysCreateObject PackageOS", "SetDWord PackageOS", "sysCreateObjectDone PackageOS"};

[[noreturn]] void ThrowStep(const char* step, velda::result_t result, int line) {
  throw connector_helpers::BaseException(send2zq_packer::StepFailure(step, result), kSourceUnit, line);
}
void CheckStep(velda::result_t result, const char* step, int line) {
  if (velda::Failed(result)) ThrowStep(step, result, line);
}

// Both entries of an item use the same id: the plain name holds the copy, the one with ".txt" its
// description.
cRecString IdEntryName(uint64_t id, const wchar_t* suffix = L"") {
  return cRecString((Uint64ToHex16(id) + suffix).c_str());
}

velda::IObject* CreateEntry(velda::IObject* package, const cRecString& name, int line) {
  velda::IObject* entry = nullptr;
  CheckStep(send2zq_packer::CreatePackageEntry(package, name, &entry), "Create IO", line);
  return entry;
}

void CopyInto(velda::IObject* entry, const cRecString& path, int line) {
  AutoStringObject source(path, true);
  // The preset covers a null import; a missing path string is tested first and reported as out of
  // memory.
  velda::result_t r = velda::kErrNotInitialized;
  if (source.get() == nullptr)
    r = velda::kErrOutOfMemory;
  else if (VdCopy != nullptr)
    r = reinterpret_cast<velda::VdCopyFn>(VdCopy)(source.get(), entry, kCopyFlags);
  CheckStep(r, "VdCopy", line);
}

// The text in the narrow code page, all of its bytes, checked as written.
void WriteText(velda::IObject* entry, const cRecString& text, int line) {
  const cCharBuff<256> narrow = text.ToCharBuff(velda::kCodePageNarrow);
  CheckStep(narrow.result(), "SeekWrite", line);
  uint32_t written = 0;
  CheckStep(static_cast<velda::IIo*>(entry)->IoSeekWrite(&written, 0, narrow.get(), narrow.used()), "SeekWrite", line);
  // A write can succeed with fewer bytes than asked; that too has to fail, or a cut text would be
  // packed.
  if (written != narrow.used()) ThrowStep("SeekWrite", velda::kErrWriteFailed, line);
}

// The NDS service is held in `service` for the whole package: what is built
// under it is the service's.
void CommonStart(const wchar_t* itemId, const BuilderLines& lines, link_services::ServiceUse* service, uint64_t* id) {
  // The order decides the error reported: a null id comes first, then a missing product and
  // service, and a malformed id last. Null and malformed ids differ in error code but share one
  // number.
  if (itemId == nullptr) agent_errors::Raise(ZQSTDERR_NO_MEMORY, kSourceUnit, lines.noItemId);
  if (g_pProductServices == nullptr) agent_errors::Raise(ZQSTDERR_NOT_INITIALIZED, kSourceUnit, lines.noProduct);
  *service = g_pProductServices->NDSGetService();
  if (!*service) agent_errors::Raise(ZQSTDERR_PRODUCT_UNAVAILABLE, kSourceUnit, lines.noService);
  // A malformed id names no item: read leniently, "-1" or "1g" would pack another one.
  if (!ParseHexId(itemId, id)) agent_errors::Raise(ZQSTDERR_OBJECT_NOT_FOUND, kSourceUnit, lines.noItemId);
}

// A new temporary file's name, into the holder as well.
void NewZipName(cRecString& name, TempFileHolder& zip, const BuilderLines& lines) {
  CheckStep(send2zq_packer::NewTempFileName(name), "VdGetTempFileName", lines.tempName);
  zip.Assign(name);
}

// The zip IO on the holder's file and the package object under it.
void OpenPackage(velda::IObject* service, const TempFileHolder& zip, AutoObject& zipIo, AutoObject& package,
                 const BuilderLines& lines, const PackageSteps& steps) {
  velda::result_t r;
  {
    AutoStringObject name(zip.Path(), true);
    r = zipIo.CreateIO(service, name.get(), kZipAccessMode, kZipOpenMode, velda::kPluginFileIo);
  }
  CheckStep(r, "Create ZipTmp", lines.zipIo);
  velda::IObject* created = nullptr;
  r = CreateChildObject(zipIo.get(), &created, velda::kIidPackage, velda::kPluginPackage);
  // The holder takes the object before the result is checked, so a half-made one is closed when
  // the check throws.
  if (created != nullptr) package.Reset(created);
  CheckStep(r, steps.create, lines.createPackage);
  CheckStep(velda::System(package.get())->PropertySetDword(velda::kPropPackageFormat, velda::kPackageFormatZip),
            steps.setFormat, lines.setFormat);
  CheckStep(velda::System(package.get())->ObjectCreateDone(), steps.done, lines.packageDone);
}

// Closes the package and its zip IO, and checks what they wrote: a package
// is handed over only whole.
void ClosePackage(velda::IObject* service, const TempFileHolder& zip, AutoObject& zipIo, AutoObject& package,
                  const BuilderLines& lines) {
  package.Close();
  // The package was created under this IO and closes before it; the file is checked by path only
  // after both are closed.
  zipIo.Close();
  CheckStep(send2zq_packer::CheckZipWritten(service, zip.Path()), "Close PackageOS", lines.notWritten);
}

[[noreturn]] void FailOnFrameworkException(const remote_api::VeldaException& exception, int line) {
  // Only the message text goes on in the new exception, so the caught one is traced first.
  TraceVeldaException(exception);
  throw connector_helpers::BaseException("Framework exception while the package was built: " + exception.message(),
                                         kSourceUnit, line);
}

}  // namespace

cRecString QuarantineObjectPath(uint64_t qbObjectId) {
  std::wstring path = RecStringToStdWString(ExpandEnvironmentString("%quarantine%"));
  // The empty test also guards back(), which must not be called on an empty string. An empty
  // folder thus gives a path that starts with a backslash.
  if (path.empty() || (path.back() != L'\\' && path.back() != L'/')) path += L'\\';
  wchar_t name[17] = {};
  // Sixteen characters fill the count exactly, so no terminator is written; the zeroed 17th
  // element supplies it. The halves are printed high first with leading zeros: 0x1A2B gives
  // "0000000000001A2B".
  _snwprintf(name, 16, L"%.8X%.8X", static_cast<uint32_t>(qbObjectId >> 32), static_cast<uint32_t>(qbObjectId));
  path.append(name, 16);
  path += L".zqq";
  return cRecString(path.c_str());
}

void AddFileEntry(velda::IObject* package, const cRecString& path, const cRecString& entryName) {
  velda::IObject* entry = CreateEntry(package, entryName, 391);
  CopyInto(entry, path, 392);
}

void AddAppItemTextEntry(velda::IObject* package, uint64_t recordId, const cRecString& entryName) {
  velda::IObject* entry = CreateEntry(package, entryName, 400);
  // The id is passed as low half, then high half: 0x0000000500000007 gives 7 and 5. Without a
  // product the entry is still made, with an empty text.
  const cRecString text = g_pProductServices != nullptr
                              ? g_pProductServices->GetAppItemThreatInfoText(static_cast<uint32_t>(recordId),
                                                                             static_cast<uint32_t>(recordId >> 32))
                              : cRecString();
  WriteText(entry, text, 404);
}

void AddQBItemCopyEntry(velda::IObject* package, uint64_t qbObjectId) {
  velda::IObject* entry = CreateEntry(package, IdEntryName(qbObjectId), 412);
  CopyInto(entry, QuarantineObjectPath(qbObjectId), 423);
}

void AddInfoTextEntry(velda::IObject* package) {
  velda::IObject* entry = CreateEntry(package, cRecString(L"info.txt"), 433);
  const cRecString text = g_pProductServices != nullptr ? g_pProductServices->GetPackageInfoText() : cRecString();
  WriteText(entry, text, 438);
}

// Two ids are in play: the entry is named after the stored object, to pair with the copy from
// AddQBItemCopyEntry, while the text is looked up by the list item. Swapping them would compile
// without complaint, since both are uint64_t.
void AddQBItemTextEntry(velda::IObject* package, uint64_t listItemId, uint64_t qbObjectId) {
  velda::IObject* entry = CreateEntry(package, IdEntryName(qbObjectId, L".txt"), 456);
  const cRecString text = g_pProductServices != nullptr
                              ? g_pProductServices->GetQBObjectThreatInfoText(static_cast<uint32_t>(listItemId),
                                                                              static_cast<uint32_t>(listItemId >> 32))
                              : cRecString();
  WriteText(entry, text, 461);
}

cRecString BuildQBItemPackage(const wchar_t* itemId) {
  link_services::ServiceUse nds;
  uint64_t id = 0;
  CommonStart(itemId, kQBLines, &nds, &id);
  velda::IObject* service = nds.get();
  // Before the owners of the zip's IO and package: the file is closed before it is deleted.
  cRecString zipName;
  TempFileHolder zip;
  try {
    cInfectedObjectInfo info;
    info.m_qwListItemId = id;
    bool webObject = false;
    // Takes the list item id set above and fills in the stored object's id, which the next test
    // reads; the web flag is needed for the call but not used here.
    LoadQBObject(&info, &webObject);
    // Without a stored object there is nothing to pack; "0000000000000000.zqq" is nobody's file.
    if (info.m_qwQBObjectId == 0)
      throw connector_helpers::BaseException("BuildQBItemPackage. No quarantine object for the item", kSourceUnit,
                                             kNoQuarantineObjectLine);
    // The temporary file is made only now, once there is something to pack.
    NewZipName(zipName, zip, kQBLines);
    AutoObject zipIo;
    AutoObject package;
    OpenPackage(service, zip, zipIo, package, kQBLines, kQBSteps);
    AddQBItemCopyEntry(package.get(), info.m_qwQBObjectId);
    AddInfoTextEntry(package.get());
    AddQBItemTextEntry(package.get(), info.m_qwListItemId, info.m_qwQBObjectId);
    ClosePackage(service, zip, zipIo, package, kQBLines);
  } catch (const remote_api::VeldaException& exception) {
    FailOnFrameworkException(exception, kQBLines.frameworkException);
  }
  // Reached only with a whole package; from here the caller owns the file.
  zip.Release();
  return zipName;
}

cRecString BuildAppControlItemPackage(const wchar_t* itemId) {
  link_services::ServiceUse nds;
  uint64_t id = 0;
  CommonStart(itemId, kAppLines, &nds, &id);
  velda::IObject* service = nds.get();
  // Both before the owners of the zip's IO and package.
  cRecString zipName;
  TempFileHolder zip;
  TempFileHolder container;
  try {
    NewZipName(zipName, zip, kAppLines);
    AutoObject zipIo;
    AutoObject package;
    OpenPackage(service, zip, zipIo, package, kAppLines, kAppSteps);
    QBFormattedFile blob;
    velda::result_t r;
    try {
      r = GetAppListItemAsThreatBlob(blob, id);
    } catch (...) {
      // The path may already be set when the call throws, and the handlers below can no longer see
      // `blob`.
      container.Assign(blob.path);
      throw;
    }
    // Deleted on every outcome, a failed container included.
    container.Assign(blob.path);
    CheckStep(r, "GetAppListItemAsThreatBlob", 546);
    const cRecString entryName = IdEntryName(id);
    AddFileEntry(package.get(), blob.path, entryName);
    AddInfoTextEntry(package.get());
    // Here one id serves for the entry names, the container and the text, unlike the quarantine
    // variant with its two.
    AddAppItemTextEntry(package.get(), id, IdEntryName(id, L".txt"));
    ClosePackage(service, zip, zipIo, package, kAppLines);
  } catch (const app_ctrl_api::AppControlException& exception) {
    TraceAppControlException(exception);
    // The agent is given "product unavailable" for a failure of application control, while
    // framework failures keep their message text.
    agent_errors::Raise(ZQSTDERR_PRODUCT_UNAVAILABLE, kSourceUnit, 557);
  } catch (const remote_api::VeldaException& exception) {
    FailOnFrameworkException(exception, kAppLines.frameworkException);
  }
  zip.Release();
  return zipName;
}
