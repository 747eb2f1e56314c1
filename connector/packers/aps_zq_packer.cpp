/*
 * Packs one object in three stages: the body is copied chunk by chunk into a layered IO, that IO
 * is stored as a container file, and the container and a text become the two entries of a zip.
 * PackObject hands each result on through its own variables: the body IO, the object's description
 * and the container path. A failed framework result becomes an exception through CheckStep, while
 * a missing product, an unusable body or a caught framework exception gives false. Cleanup rests
 * on the declaration order of the local holders: objects must close before the files they hold
 * open are deleted.
 */
#include "connector/packers/aps_zq_packer.h"

#include <algorithm>
#include <boost/format.hpp>
#include <cstring>
#include <vector>

#include "common/barriers.h"
#include "common/base_exception.h"
#include "common/framework_objects.h"
#include "common/method_trace.h"
#include "common/records/framework_binding.h"
#include "common/records/mem_chunk.h"
#include "common/remote_helpers.h"
#include "common/sdk_ptr.h"
#include "connector/framework/velda_imports.h"
#include "connector/link_services/product_services.h"
#include "connector/list_sources/aps_objects_manager.h"
#include "connector/list_sources/aps_objects_sender.h"
#include "connector/list_sources/boost_numeric_convertor.h"
#include "connector/packers/container_hash_key.h"
#include "connector/packers/packer_file_helpers.h"
#include "connector/packers/temp_file_holder.h"
#include "sdk/velda/ids.h"
#include "sdk/velda/io.h"
#include "sdk/velda/packaging.h"

namespace {

constexpr char kSourceUnit[] = "aps_zq_packer";
constexpr uint32_t kCopyBufferLimit = 10240;
constexpr uint32_t kContainerOpenMode = 0x77;
constexpr uint32_t kContainerAccessMode = 3;
constexpr uint32_t kHashAlgorithm = 1;
constexpr uint32_t kZipAccessMode = 3;
constexpr uint32_t kZipOpenMode = 7;
constexpr uint32_t kCopyFlags = 1;
constexpr char kStoredIdName[] = "cNP_QB_ID";
constexpr wchar_t kInfoEntry[] = L"info.txt";

void CheckStep(velda::result_t result, const char* step, int line) {
  if (velda::Failed(result))
    throw connector_helpers::BaseException(send2zq_packer::StepFailure(step, result), kSourceUnit, line);
}

// A new object of the kind under the parent, held from the moment it exists
// so a failing step still closes it.
void CreateUnder(velda::IObject* parent, uint32_t interfaceId, uint32_t kindId, AutoObject& holder, int line) {
  velda::IObject* created = nullptr;
  const velda::result_t result = CreateChildObject(parent, &created, interfaceId, kindId);
  if (created != nullptr) holder.Reset(created);
  CheckStep(result, "sysCreateObject", line);
}

velda::IObject* CreateEntry(velda::IObject* package, const cRecString& name, int line) {
  velda::IObject* entry = nullptr;
  CheckStep(send2zq_packer::CreatePackageEntry(package, name, &entry), "Create IO", line);
  return entry;
}

// Builds both trace formats around the method name, so the name must hold no percent sign. The
// wide copy is made character by character, which is right only for ASCII names such as
// "PackObject".
void TraceVelda(const char* method, const remote_api::VeldaException& exception) {
  const std::string format = std::string("CON\t[ApsZqPacker::") + method + "] %S";
  const std::wstring message = L"CON\tApsZqPacker::" + std::wstring(method, method + std::strlen(method)) + L": %s %s";
  method_trace::TraceMethod(300, format.c_str(), __FILE__, __LINE__, message.c_str(),
                            code_contracts::FormatSourceInfo(exception.where()).c_str(), exception.message().c_str());
}

}  // namespace

ApsZqPacker::ApsZqPacker(ApsObjectsManager& manager) : m_manager(&manager) {}

ApsZqPacker::~ApsZqPacker() = default;

bool ApsZqPacker::PackObject(const std::wstring& objectId, cRecString* zipPath) {
  TRACE_METHOD(500, "CON", "ApsZqPacker::PackObject", L"CON\tApsZqPacker::PackObject: ENTER, objectId: %S", objectId);
  try {
    if (g_pProductServices == nullptr) {
      TRACE_METHOD(300, "CON", "ApsZqPacker::PackObject", L"CON\tApsZqPacker::PackObject: g_pProduct not initialized");
      return false;
    }
    // Held until PackObject returns, because the container and the zip IO are created under it;
    // declared first, it is let go after the objects below.
    const link_services::ServiceUse service = g_pProductServices->NDSGetService();
    if (!service) {
      TRACE_METHOD(300, "CON", "ApsZqPacker::PackObject", L"CON\tApsZqPacker::PackObject: NDSGetService() failed");
      return false;
    }
    // Closed in reverse: the body IO before the scratch IO it stands on.
    AutoObject scratch;
    AutoObject body;
    CreateUnder(g_root, velda::kIidIo, velda::kPluginScratchIo, scratch, 176);
    CreateUnder(scratch.get(), velda::kIidIo, velda::kPluginBodyIo, body, 180);
    velda::ISystem* bodySystem = velda::System(body.get());
    // The property takes an object pointer by address, so the size passed is that of the pointer,
    // not of the object.
    velda::IObject* base = scratch.get();
    CheckStep(bodySystem->PropertySet(nullptr, velda::kPropBodyIoBase, &base, sizeof base), "propSetObj", 181);
    const uint32_t keyLength = static_cast<uint32_t>(std::strlen(packers::kApsBodyIoKey));
    CheckStep(bodySystem->PropertySet(nullptr, velda::kPropBodyIoKey, packers::kApsBodyIoKey, keyLength), "propSet",
              182);
    CheckStep(bodySystem->PropertySetDword(velda::kPropBodyIoKeyLength, keyLength), "propSetDWord", 183);
    // Ends the setup of the body IO: its base, key and key length are set before this call, and
    // the copying starts after it.
    CheckStep(bodySystem->ObjectCreateDone(), "sysCreateObjectDone", 184);

    gnx::ApsObjectInfo info;
    if (!saveApsObjectIntoTmpFile(objectId, body.get(), info)) return false;
    cRecString containerPath;
    if (!saveFileInZqqFormat(service.get(), body.get(), &containerPath)) return false;
    TempFileHolder container;  // gone before the IOs close, whatever the package step gives
    // saveFileInZqqFormat gave up its own hold on the file when it returned true, so from here
    // this holder is what deletes it. On false or an exception, the holder inside that call has
    // already done so.
    container.Assign(containerPath);
    const cRecString infoText = g_pProductServices->GetPackageInfoText();
    return archivePackage(service.get(), containerPath, infoText, info, objectId, zipPath);
  } catch (const remote_api::VeldaException& exception) {
    TraceVelda("PackObject", exception);
    return false;
  }
}

bool ApsZqPacker::saveApsObjectIntoTmpFile(const std::wstring& objectId, velda::IObject* io, gnx::ApsObjectInfo& info) {
  TRACE_METHOD(500, "CON", "ApsZqPacker::saveApsObjectIntoTmpFile",
               L"CON\tApsZqPacker::saveApsObjectIntoTmpFile: ENTER, objectId: %S", objectId);
  SdkPtr<ApsObjectsSender> reader;
  reader.Attach(new ApsObjectsSender(objectId, m_manager.get()));
  if (!m_manager->GetApsObjectInfo(objectId, info)) {
    TRACE_METHOD(300, "CON", "ApsZqPacker::saveApsObjectIntoTmpFile",
                 L"CON\tApsObjectsSender::saveApsObjectIntoTmpFile failed get file info");
    return false;
  }
  const uint32_t size = BoostNumericConvertor<unsigned int, uint64_t>::Convert(
      info.m_fileSize, L"CON\tApsObjectsSender::saveToFile apsObjectInfo.m_fileSize");
  // A small body gets a buffer of its own size: 300 bytes give 300, 25000 give 10240. Zero would
  // leave the loop nothing to do and yield an empty body, so it is refused next.
  const uint32_t bufferSize = std::min(size, kCopyBufferLimit);
  if (bufferSize == 0) {
    TRACE_METHOD(300, "CON", "ApsZqPacker::saveApsObjectIntoTmpFile",
                 L"CON\tApsObjectsSender::saveApsObjectIntoTmpFile zero file size");
    return false;
  }
  std::vector<uint8_t> buffer(bufferSize, 0);
  auto* target = static_cast<velda::IIo*>(io);
  // Exactly the declared size is copied: a store that stops early, ends
  // short or answers more than it was asked gives no body, and bytes past
  // the declared size are never asked for.
  uint64_t position = 0;
  bool copied = true;
  // With full answers a 25000-byte body is asked for as 10240 at 0, 10240 at 10240 and 4520 at
  // 20480. A shorter answer is allowed: the position moves by what was received, and the next
  // request starts there.
  while (position < size) {
    const uint32_t asked = static_cast<uint32_t>(std::min<uint64_t>(bufferSize, size - position));
    uint32_t received = 0;
    const int code = reader->GetFileChunk(position, buffer.data(), asked, &received);
    const bool answered = code == ZQCONN::NLST_CHUNK_MORE || code == ZQCONN::NLST_CHUNK_END;
    uint32_t written = 0;
    velda::result_t result = velda::kErrUnexpected;
    // Zero bytes would leave the position unchanged and the loop endless; more than was asked
    // could make the write read past the end of the buffer. An answer refused here keeps the
    // preset failure and takes the same exit as a failed write.
    if (answered && received != 0 && received <= asked)
      result = target->IoSeekWrite(&written, position, buffer.data(), received);
    // An end code is right only with the last byte: for 25000 bytes, an end after 5000 received at
    // 10240 gives 15240 and fails. A "more" code with the last byte is accepted, since the
    // position ends the loop.
    const bool endedShort = code == ZQCONN::NLST_CHUNK_END && position + received < size;
    if (velda::Failed(result) || written != received || endedShort) {
      TRACE_METHOD(500, "CON", "ApsZqPacker::saveApsObjectIntoTmpFile",
                   L"CON\tApsObjectsSender::saveApsObjectIntoTmpFile FAILED, startPos: %#llx, outReceivedChunkSize: "
                   L"%u, bytesWritten: %u",
                   position, received, written);
      copied = false;
      break;
    }
    position += received;
  }
  TRACE_METHOD(500, "CON", "ApsZqPacker::saveApsObjectIntoTmpFile",
               L"CON\tApsObjectsSender::saveApsObjectIntoTmpFile EXIT");
  return copied && position == size && velda::Succeeded(target->IoFlush());
}

bool ApsZqPacker::saveFileInZqqFormat(velda::IObject* service, velda::IObject* source, cRecString* containerPath) {
  try {
    // Closed in reverse: the container object before the restorer.
    AutoObject restorer;
    CreateUnder(service, velda::kIidQBRestorer, velda::kPluginQBStorage, restorer, 98);
    TempFileHolder named;  // a container left half made is deleted
    const velda::result_t named_result = send2zq_packer::NewTempFileName(*containerPath);
    // Taken over before the result is checked, so that a name handed out along with a failure is
    // still cleaned up.
    if (!containerPath->empty()) named.Assign(*containerPath);
    CheckStep(named_result, "VdGetTempFileName", 99);
    // Declared after `named`, so on failure the container object closes before its file is
    // deleted.
    AutoObject container;
    CreateUnder(service, velda::kIidPosIoSp, velda::kPluginQBStorage, container, 102);
    velda::ISystem* system = velda::System(container.get());
    // The size is in bytes without a terminator: with the 2-byte wchar_t of Windows, a path of 40
    // characters passes 80.
    CheckStep(
        system->PropertySetStr(nullptr, pgOBJECT_NAME, containerPath->c_str(),
                               containerPath->length() * static_cast<uint32_t>(sizeof(wchar_t)), velda::kCodePageUtf16),
        "outResult.copy", 103);
    CheckStep(SetObjectOpenMode(container.get(), kContainerOpenMode), "set_pgOBJECT_OPEN_MODE", 104);
    CheckStep(SetObjectAccessMode(container.get(), kContainerAccessMode), "set_pgOBJECT_ACCESS_MODE", 105);
    const std::array<uint8_t, 8> hashKey = packers::ContainerHashKey();
    CheckStep(system->PropertySet(nullptr, velda::plHASH_KEY, hashKey.data(), static_cast<uint32_t>(hashKey.size())),
              "plHASH_KEY", 106);
    CheckStep(system->PropertySetDword(velda::plHASH_ALGORITHM, kHashAlgorithm), "plHASH_ALGORITHM", 107);
    CheckStep(system->ObjectCreateDone(), "done()", 108);
    uint64_t id = 0;
    auto* qbRestorer = static_cast<velda::IQBRestorer*>(restorer.get());
    CheckStep(qbRestorer->MakeObjectID(source, &id), "MakeObjectID", 110);
    CheckStep(
        static_cast<velda::IStorageIo*>(container.get())->SetStoredProperty(nullptr, kStoredIdName, &id, sizeof id),
        "SetStoredProperty", 111);
    CheckStep(qbRestorer->StoreObject(source, container.get()), "StoreObject", 112);
    // From here the caller must delete the file; until this point any exit deletes it.
    named.Release();
    return true;
  } catch (const remote_api::VeldaException& exception) {
    TraceVelda("saveFileInZqqFormat", exception);
    return false;
  }
}

bool ApsZqPacker::archivePackage(velda::IObject* service, cRecString containerPath, const cRecString& infoText,
                                 gnx::ApsObjectInfo info, const std::wstring& objectId, cRecString* zipPath) {
  TempFileHolder zip;  // declared first: deleted after the IOs holding it are closed
  try {
    // The name goes straight into the caller's string, so after a failure `zipPath` can still name
    // a file that has been deleted; only the return value tells whether it is usable.
    const velda::result_t named = send2zq_packer::NewTempFileName(*zipPath);
    if (!zipPath->empty()) zip.Assign(*zipPath);
    CheckStep(named, "VdGetTempFileName", 130);
    AutoObject zipIo;
    velda::result_t result;
    {
      // The string object lives only for the open call; `result` is declared outside so that it
      // can be checked after the string is gone.
      AutoStringObject name(*zipPath, true);
      result = zipIo.CreateIO(service, name.get(), kZipAccessMode, kZipOpenMode, velda::kPluginFileIo);
    }
    CheckStep(result, "Create ZipTmp", 133);
    AutoObject package;
    velda::IObject* created = nullptr;
    // Written out instead of using CreateUnder, whose failure text is "sysCreateObject"; this step
    // reports "CreateObject PackageOS".
    result = CreateChildObject(zipIo.get(), &created, velda::kIidPackage, velda::kPluginPackage);
    if (created != nullptr) package.Reset(created);
    CheckStep(result, "CreateObject PackageOS", 138);
    CheckStep(velda::System(package.get())->PropertySetDword(velda::kPropPackageFormat, velda::kPackageFormatZip),
              "SetDWord PackageOS", 139);
    CheckStep(velda::System(package.get())->ObjectCreateDone(), "CreateObjectDone PackageOS", 140);

    const std::wstring entryName = ApsFileTitle(FileNamePartOfPath(info.m_filePath), objectId, true);
    velda::IObject* containerEntry = CreateEntry(package.get(), cRecString(entryName.c_str()), 142);
    {
      AutoStringObject source(containerPath, true);
      result = source.get() == nullptr ? velda::kErrOutOfMemory
               : VdCopy == nullptr
                   ? velda::kErrNotInitialized
                   : reinterpret_cast<velda::VdCopyFn>(VdCopy)(source.get(), containerEntry, kCopyFlags);
    }
    CheckStep(result, "VdCopy", 143);

    velda::IObject* infoEntry = CreateEntry(package.get(), cRecString(kInfoEntry), 145);
    const cCharBuff<256> narrow = infoText.ToCharBuff(velda::kCodePageNarrow);
    CheckStep(narrow.result(), "SeekWrite", 147);
    uint32_t written = 0;
    // A success code does not prove that all bytes went out, so the count is compared as well: 299
    // written of 300 fails as kErrWriteFailed.
    CheckStep(static_cast<velda::IIo*>(infoEntry)->IoSeekWrite(&written, 0, narrow.get(), narrow.used()), "SeekWrite",
              147);
    // A package whose text came out short is not the package asked for.
    if (written != narrow.used()) CheckStep(velda::kErrWriteFailed, "SeekWrite", 147);
    // Handed over only once closed and whole.
    package.Close();
    // The package was created under this IO and so closes first; the zip is checked only after
    // both have let go of the file.
    zipIo.Close();
    CheckStep(send2zq_packer::CheckZipWritten(service, *zipPath), "Close PackageOS", 148);
    zip.Release();
    return true;
  } catch (const remote_api::VeldaException& exception) {
    // The objects made in the try block are closed by now, while `zip` is still alive and deletes
    // the file on return.
    TraceVelda("archivePackage", exception);
    return false;
  }
}
