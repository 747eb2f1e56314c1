// CNetworkListImpl's item file requests: an item's file raw (GetItemFile) or
// packed into "qvr.zip" (GetItemPackedFile), the memory-cache check they run
// first, the threat file size of the item details, and the integration hooks
// that create and destroy the memory-cache holder
// (connector/network_lists/network_list_impl.h).
#include <boost/format.hpp>
#include <cwchar>
#include <new>

#include "common/agent_errors.h"
#include "common/barriers.h"
#include "common/base_exception.h"
#include "common/framework_objects.h"
#include "common/method_trace.h"
#include "common/records/framework_binding.h"
#include "common/records/threat_records.h"
#include "common/sdk_text_helpers.h"
#include "connector/link_services/product_services.h"
#include "connector/list_sources/aps_objects_manager.h"
#include "connector/network_lists/network_list_impl.h"
#include "connector/packers/item_packages.h"
#include "connector/packers/network_list_items_file.h"
#include "connector/packers/packer_file_helpers.h"
#include "connector/packers/qb_object.h"
#include "connector/packers/temp_file_holder.h"
#include "sdk/product/quarantine_service.h"
#include "sdk/velda/ids.h"
#include "sdk/velda/io.h"

namespace {

constexpr wchar_t kPackageName[] = L"qvr.zip";
constexpr uint32_t kTifStatus = 10;

bool ListIs(const wchar_t* listName, const wchar_t* name) {
  return listName != nullptr && std::wcscmp(listName, name) == 0;
}

const wchar_t* Text(const wchar_t* text) { return text != nullptr ? text : L""; }

// A read-only file IO on the path under the root; the holder keeps whatever
// was created, so a failed step still closes it.
velda::result_t OpenFileForReading(const cRecString& path, AutoObject& io) {
  AutoStringObject name(path, true);
  if (name.get() == nullptr) return velda::kErrOutOfMemory;
  return io.CreateIO(g_root, name.get(), velda::kAccessRead, velda::kOpenExisting, velda::kPluginFileIo);
}

void CheckStep(velda::result_t result, const char* step) {
  if (velda::Failed(result))
    throw connector_helpers::BaseException(send2zq_packer::StepFailure(step, result), "cnt_mxc", __LINE__);
}

}  // namespace

void CNetworkListImpl::OnStartIntegration() { m_pMemoryCacheManager = std::make_unique<CMemoryCacheManager>(); }

void CNetworkListImpl::OnStopIntegration() { m_pMemoryCacheManager.reset(); }

void CNetworkListImpl::GetItemFile(const wchar_t* listName, const wchar_t* itemId,
                                   ZQCONN::NetworkListItemsFile** ppListFile) {
  qvr::barriers::RaiseToAgent([&] {
    if (ppListFile == nullptr) QVR_RAISE_INVALID_ARGUMENT("ppListFile");
    if (listName == nullptr || itemId == nullptr) QVR_RAISE_AGENT_ERROR(ZQSTDERR_NO_MEMORY);
    // An agent told success must never read what its pointer held before.
    *ppListFile = nullptr;
    const auto linkHold = RequireProductLink();
    if (GetApsObjectBody(listName, itemId, ppListFile)) return;
    // "APS..." would scan as a threat id; an APS item the manager cannot
    // serve is missing, never some threat's file.
    if (ListIs(listName, L"Quarantine") && ApsObjectsManager::IsApsObject(itemId))
      QVR_RAISE_AGENT_ERROR(ZQSTDERR_OBJECT_NOT_FOUND);
    const bool storage = ListIs(listName, L"Quarantine") || ListIs(listName, L"Backup");
    if (!storage && !ListIs(listName, L"TIF")) {
      TRACE_METHOD(400, "CON", "CNetworkListImpl::GetItemFile",
                   L"CON\tCNetworkListImpl::GetItemFile. Called unsupported networkList. List = %S", listName);
      return;
    }
    if (m_pMemoryCacheManager) m_pMemoryCacheManager->CheckOrUpdateMemoryCacheSettings();
    cInfectedObjectInfo record;
    // A malformed id is a missing item, never the one a lenient scan would name.
    if (ParseHexId(itemId, &record.m_qwListItemId)) LoadQBObject(&record, nullptr);
    if (record.m_qwQBObjectId == 0) {
      TRACE_METHOD(400, "CON", "CNetworkListImpl::GetItemFile",
                   L"CON\tCNetworkListImpl::GetItemFile. QB object with id %S from list %S isn't found.", itemId,
                   listName);
      QVR_RAISE_AGENT_ERROR(ZQSTDERR_OBJECT_NOT_FOUND);
    }
    if (storage) {
      // The entry is the service's, so it goes when the connection gives the
      // service back: the file keeps the connection's set and holds it for
      // each step.
      const link_services::ServiceUse service =
          m_pConnector != nullptr ? m_pConnector->QbGetService() : link_services::ServiceUse();
      if (!service) QVR_RAISE_AGENT_ERROR(ZQSTDERR_PRODUCT_UNAVAILABLE);
      velda::IObject* opened = nullptr;
      const velda::result_t result = static_cast<product::IQuarantineService*>(service.get())
                                         ->OpenObject(&opened, record.m_qwQBObjectId, 0, nullptr);
      AutoObject entry(opened);
      if (velda::Failed(result) || opened == nullptr) QVR_RAISE_AGENT_ERROR(ZQSTDERR_OBJECT_NOT_FOUND);
      auto* file = new (std::nothrow) CQBNetworkListItemsFile(entry.get(), service.Set());
      if (file == nullptr) QVR_RAISE_AGENT_ERROR(ZQSTDERR_NO_MEMORY);
      entry.Detach();
      *ppListFile = file;
      return;
    }
    if (record.m_nObjectStatus != kTifStatus) QVR_RAISE_AGENT_ERROR(ZQSTDERR_OBJECT_NOT_FOUND);
    AutoObject io;
    if (velda::Failed(OpenFileForReading(record.m_strObjectName, io))) {
      TRACE_METHOD(400, "CON", "CNetworkListImpl::GetItemFile",
                   L"CON\tCNetworkListImpl::GetItemFile. Can't create IO object for object %S, list %S. Failed to "
                   L"attach NetworkListItemsFile interface",
                   Text(record.m_strObjectName.c_str()), listName);
      return;
    }
    // The item's own file: read, never deleted.
    auto* file = new (std::nothrow) CFromIONetworkListItemsFile(io.get(), false);
    if (file == nullptr) QVR_RAISE_AGENT_ERROR(ZQSTDERR_NO_MEMORY);
    io.Detach();
    *ppListFile = file;
  });
}

void CNetworkListImpl::GetItemPackedFile(const wchar_t* listName, const wchar_t* itemId,
                                         ZQCONN::NetworkListItemsFile** ppListFile) {
  qvr::barriers::RaiseToAgent([&] {
    if (ppListFile == nullptr) QVR_RAISE_INVALID_ARGUMENT("ppListFile");
    if (listName == nullptr || itemId == nullptr) QVR_RAISE_AGENT_ERROR(ZQSTDERR_NO_MEMORY);
    *ppListFile = nullptr;
    const auto linkHold = RequireProductLink();
    const bool storage = ListIs(listName, L"Quarantine") || ListIs(listName, L"Backup");
    if (!storage && !ListIs(listName, L"AppControl")) {
      TRACE_METHOD(400, "CON", "CNetworkListImpl::GetItemPackedFile",
                   L"CON\tCNetworkListImpl::GetItemPackedFile. Called unsupported networkList. List = %S", listName);
      return;
    }
    if (m_pMemoryCacheManager) m_pMemoryCacheManager->CheckOrUpdateMemoryCacheSettings();
    try {
      cRecString apsZipPath;
      const int32_t packed = PackApsObjectBody(listName, itemId, &apsZipPath);
      // An APS item that was not packed is a failure, never a threat's package.
      if (packed != 0 && (packed != 1 || (ListIs(listName, L"Quarantine") && ApsObjectsManager::IsApsObject(itemId))))
        throw connector_helpers::BaseException("Failed to pack APS object", "cnt_mxc", __LINE__);
      // Moved, never copied: a copy that fails on the framework heap would lose the zip's name.
      const cRecString zipPath = packed != 1 ? std::move(apsZipPath)
                                 : storage   ? BuildQBItemPackage(itemId)
                                             : BuildAppControlItemPackage(itemId);
      TempFileHolder holder(zipPath);
      // Opened under the service like every IO of the package, so an IO
      // whose close fails is closed when the connection gives the service
      // back, and the file can go then: the items file keeps the set.
      const link_services::ServiceUse service =
          m_pConnector != nullptr ? m_pConnector->NDSGetService() : link_services::ServiceUse();
      AutoObject io;
      {
        AutoStringObject name(zipPath, true);
        velda::IObject* created = nullptr;
        CheckStep(!service ? velda::kErrNotInitialized
                  : name.get() == nullptr
                      ? velda::kErrOutOfMemory
                      : CreateChildObject(service.get(), &created, velda::kIidIo, velda::kPluginFileIo),
                  "Create IO");
        io.Reset(created);
        CheckStep(name.get()->StringCopyToProperty(0, qvr::records::kWholeText, io.get(), pgOBJECT_NAME), "Copy Name");
      }
      CheckStep(SetObjectAccessMode(io.get(), velda::kAccessRead), "Set access mode");
      CheckStep(velda::System(io.get())->ObjectCreateDone(), "SysCreateObjectDone");
      auto* file = new (std::nothrow)
          CFromIONetworkListItemsFile(io.get(), true, kPackageName, zipPath.c_str(), true, service.Set());
      if (file == nullptr) QVR_RAISE_AGENT_ERROR(ZQSTDERR_NO_MEMORY);
      // The items file deletes the package from now on.
      io.Detach();
      holder.Release();
      *ppListFile = file;
    } catch (const connector_helpers::BaseException& exception) {
      TRACE_METHOD(400, "CON", "CNetworkListImpl::GetItemPackedFile",
                   L"CON\tCNetworkListImpl::GetItemPackedFile failed. %s", exception.what());
      QVR_RAISE_AGENT_ERROR(ZQSTDERR_PRODUCT_UNAVAILABLE);
    }
  });
}

uint64_t CNetworkListImpl::GetThreatFileSize(const cInfectedObjectInfo& record, bool* known) {
  if (m_pMemoryCacheManager) m_pMemoryCacheManager->CheckOrUpdateMemoryCacheSettings();
  uint64_t size = 0;
  AutoObject io;
  velda::result_t result = OpenFileForReading(record.m_strObjectName, io);
  if (velda::Succeeded(result)) result = static_cast<velda::IIo*>(io.get())->IoGetSize(&size, 0);
  if (velda::Failed(result)) size = 0;
  if (known != nullptr) *known = velda::Succeeded(result);
  TRACE_METHOD(400, "CON", "CNetworkListImpl::GetThreatFileSize",
               L"CON\tCNetworkListImpl::GetThreatFileSize -- tried to get threat %S size: %s (%d)",
               Text(record.m_strObjectName.c_str()), velda::Succeeded(result) ? L"succeeded" : L"failed",
               static_cast<int32_t>(static_cast<uint32_t>(size)));
  return size;
}
