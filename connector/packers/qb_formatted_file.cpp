/*
 * Packs one local file into a quarantine-format container, using framework objects created under
 * the anti-virus service. The restorer is made first, then the target is named, the container
 * configured on it and the source opened; the restorer then computes the id and stores the
 * content, and the description goes in last. One running result links the storing steps, so the
 * first failure skips the later writes and is what the caller gets. The other entry point turns an
 * application start record into a file path and sends it down the same route with an empty target.
 */
#include "connector/packers/qb_formatted_file.h"

#include <array>
#include <type_traits>
#include <vector>

#include "common/framework_objects.h"
#include "common/framework_text.h"
#include "common/records/framework_binding.h"
#include "common/records/threat_records.h"
#include "common/remote_helpers.h"
#include "connector/link_services/product_services.h"
#include "connector/list_sources/app_ctrl_helpers.h"
#include "connector/packers/container_hash_key.h"
#include "connector/packers/packer_file_helpers.h"
#include "connector/packers/qb_object.h"
#include "connector/packers/temp_file_holder.h"
#include "ruk/result.h"
#include "sdk/velda/io.h"
#include "sdk/velda/packaging.h"

namespace {

constexpr uint32_t kContainerOpenMode = 0x77;
constexpr uint32_t kContainerAccessMode = 3;
constexpr uint32_t kHashAlgorithm = 1;
constexpr uint32_t kSourceOpenMode = 0x4000001;
constexpr uint32_t kSourceAccessMode = 0x4000101;
constexpr uint32_t kRestorerPluginId = velda::kPluginQBStorage;
constexpr uint32_t kOwnSerId = 0xFFFFFFFFu;
constexpr uint32_t kSerializeFlags = 3;

// A record built in place, destroyed with its holder.
class HeldQBObject {
 public:
  HeldQBObject() = default;
  // The record was built with placement new inside m_storage, so only its destructor runs and no
  // memory is freed. When the construction throws, Hold is never reached, m_record stays null and
  // nothing is destroyed a second time.
  ~HeldQBObject() {
    if (m_record != nullptr) m_record->~cQBObject();
  }
  // A copied holder would point at the record in the other holder's storage, and that record would
  // be destroyed twice.
  HeldQBObject(const HeldQBObject&) = delete;
  HeldQBObject& operator=(const HeldQBObject&) = delete;
  void* storage() { return &m_storage; }
  void Hold(cQBObject* record) { m_record = record; }
  cQBObject* get() const { return m_record; }

 private:
  std::aligned_storage_t<sizeof(cQBObject), alignof(cQBObject)> m_storage;
  cQBObject* m_record = nullptr;
};

// Whatever object came back goes to the holder even when the result is a failure, so it still has
// an owner. When nothing came back the holder keeps what it had.
velda::result_t CreateUnder(velda::IObject* parent, AutoObject& holder, uint32_t iid, uint32_t pluginId) {
  velda::IObject* created = nullptr;
  const velda::result_t r = CreateChildObject(parent, &created, iid, pluginId);
  if (created != nullptr) holder.Reset(created);
  return r;
}

// The name, the modes and the hash settings must all be set before ObjectCreateDone, which
// completes the creation. The first failing step ends the chain, and the half-configured object
// stays in the caller's holder.
velda::result_t ConfigureContainer(AutoObject& container, velda::IObject* service, const cRecString& path) {
  velda::result_t r = CreateUnder(service, container, velda::kIidPosIoSp, velda::kPluginQBStorage);
  if (velda::Failed(r)) return r;
  velda::ISystem* system = velda::System(container.get());
  r = path.CopyToProperty(container.get(), pgOBJECT_NAME);
  if (velda::Succeeded(r)) r = SetObjectOpenMode(container.get(), kContainerOpenMode);
  if (velda::Succeeded(r)) r = SetObjectAccessMode(container.get(), kContainerAccessMode);
  if (velda::Succeeded(r)) {
    const std::array<uint8_t, 8> key = packers::ContainerHashKey();
    r = system->PropertySet(nullptr, velda::plHASH_KEY, key.data(), static_cast<uint32_t>(key.size()));
  }
  if (velda::Succeeded(r)) r = system->PropertySetDword(velda::plHASH_ALGORITHM, kHashAlgorithm);
  if (velda::Succeeded(r)) r = system->ObjectCreateDone();
  return r;
}

// "cNP_QB_INFO" and then "cNP_QB_STORE_TIME".
velda::result_t StoreDescription(velda::IStorageIo* container, const cQBObject& record) {
  // Serialization takes two passes: the first, with a null buffer of size 0, only learns the size,
  // and the second fills a buffer of that size. Without g_root the first pass yields a failure, so
  // the unchecked use of g_root in the second is never reached with null.
  uint32_t size = 0;
  velda::result_t r = g_root != nullptr
                          ? g_root->RecordSerialize(&record, kOwnSerId, nullptr, 0, &size, kSerializeFlags)
                          : velda::kErrNotInitialized;
  if (velda::Failed(r)) return r;
  std::vector<uint8_t> bytes(size);
  // size goes in as the buffer's capacity and comes back as the second pass reports it; that later
  // value is the length stored.
  r = g_root->RecordSerialize(&record, kOwnSerId, bytes.data(), size, &size, kSerializeFlags);
  if (velda::Succeeded(r)) r = container->SetStoredProperty(nullptr, "cNP_QB_INFO", bytes.data(), size);
  uint64_t now = 0;
  velda::DateTimeNowFn nowFunction = GetVeldaNowFunction();
  // The clock is read even after a failed serialization or store, but the earlier failure is
  // returned first.
  const velda::result_t clock = nowFunction != nullptr ? nowFunction(&now) : velda::kErrNotInitialized;
  if (velda::Failed(r)) return r;
  // A time the framework cannot tell is not stored as 0001-01-01.
  if (velda::Failed(clock)) return clock;
  return container->SetStoredProperty(nullptr, "cNP_QB_STORE_TIME", &now, sizeof now);
}

}  // namespace

namespace send2zq_packer {

velda::result_t prepareQBformattedThreatFilePackage(QBFormattedFile& out, const cRecString& source,
                                                    const cRecString& target) {
  // Held to the end: the restorer and the container are the service's.
  const link_services::ServiceUse nds =
      g_pProductServices != nullptr ? g_pProductServices->NDSGetService() : link_services::ServiceUse();
  velda::IObject* service = nds.get();
  // Null covers both cases: no product services object, and one that gave no service.
  if (service == nullptr) {
    Trace(g_root, 400, "CON\tsend2zq_packer::prepareQBformattedThreatFilePackage. Failed to get NDSGetService");
    return velda::kErrNotCreated;
  }
  // Declared in creation order, so they close in reverse: source, container, restorer.
  AutoObject restorer;
  // Made before the target is named, so a failure here leaves no temporary file behind and
  // out.path untouched.
  velda::result_t r = CreateUnder(service, restorer, velda::kIidQBRestorer, kRestorerPluginId);
  if (velda::Failed(r)) {
    Trace(g_root, 400,
          "CON\tsend2zq_packer::prepareQBformattedThreatFilePackage. Failed to create hRestorer. Error : %terr", r);
    // The framework's own result goes only into the trace; the caller gets the one general code.
    // The container and source failures below do the same.
    return velda::kErrWriteFailed;
  }
  const cRecString path = target.empty() ? getTempFileName() : cRecString(target);
  // Reported at once: the caller owns (and deletes) the file from here on.
  out.path = path;
  // A string assignment that runs out of memory shows only as a shorter text, so the lengths are
  // compared to find out whether the caller really got the name.
  if (out.path.length() != path.length()) {
    // The caller cannot be told the name of the file made for it: it goes now.
    if (target.empty()) {
      // The holder's destructor deletes the file at the closing brace. This is done only for a
      // file made here; a target named by the caller is left alone.
      TempFileHolder orphan(path);
    }
    out.path.clear();
    return velda::kErrOutOfMemory;
  }

  AutoObject container;
  r = ConfigureContainer(container, service, path);
  if (velda::Failed(r)) {
    Trace(g_root, 400,
          "CON\tsend2zq_packer::prepareQBformattedThreatFilePackage. Failed to initializecreate cPosIO_SP. Error : "
          "%terr",
          r);
    return velda::kErrWriteFailed;
  }

  AutoObject sourceIo;
  {
    // The string object is needed only while the IO is created, so it ends with this block while
    // sourceIo lives on.
    AutoStringObject name(source, true);
    r = sourceIo.CreateIO(service, name.get(), kSourceAccessMode, kSourceOpenMode, velda::kPluginFileIo);
  }
  if (velda::Failed(r)) {
    Trace(g_root, 400,
          "CON\tsend2zq_packer::prepareQBformattedThreatFilePackage. Failed to create Sourse file. Error : %terr", r);
    return velda::kErrWriteFailed;
  }

  // These casts rely on the interface ids asked for at creation: kIidQBRestorer for the restorer
  // and kIidPosIoSp for the container. Change an id and its cast together.
  auto* restorerObject = static_cast<velda::IQBRestorer*>(restorer.get());
  auto* storage = static_cast<velda::IStorageIo*>(container.get());
  uint64_t id = 0;
  r = restorerObject->MakeObjectID(sourceIo.get(), &id);
  if (velda::Succeeded(r)) r = storage->SetStoredProperty(nullptr, "cNP_QB_ID", &id, sizeof id);
  if (velda::Succeeded(r)) r = restorerObject->StoreObject(sourceIo.get(), container.get());
  if (velda::Succeeded(r)) {
    const uint32_t pid = kRestorerPluginId;
    r = storage->SetStoredProperty(nullptr, "cNP_QB_RESTORER_PID", &pid, sizeof pid);
  }
  // Set on failure too; it is 0 unless MakeObjectID wrote a value.
  out.objectId = id;
  HeldQBObject record;
  // Built whatever r holds, so an exception from here can pass in place of an earlier step's
  // failure; the owners above still release their objects.
  record.Hold(MakeFileQBObject(record.storage(), source));
  if (velda::Succeeded(r)) r = StoreDescription(storage, *record.get());
  return r;
}

}  // namespace send2zq_packer

velda::result_t GetAppListItemAsThreatBlob(QBFormattedFile& out, uint64_t recordId) {
  app_ctrl::AppStartRecord record;
  ruk::objptr_t<ruk::IServiceLocator> locator = remote_api::GetServiceLocator();
  ruk::objptr_t<app_ctrl::IApplicationStartLog> log = app_ctrl_api::GetAppStartLog(locator.get());
  locator.reset();
  // This return and the failed lookup below leave `out` as the caller passed it, with no file
  // made.
  if (!log) return velda::kErrNotCreated;
  const ruk::result_t found = log->GetStartRecord(recordId, &record);
  if (found < 0) return static_cast<velda::result_t>(RukResultToVeldaError(found));
  cRecString filePath;
  // A null path in the record leaves filePath empty, and the packing is still called with it.
  if (record.filePath.c_str() != nullptr) filePath = record.filePath.c_str();
  return send2zq_packer::prepareQBformattedThreatFilePackage(out, filePath, cRecString());
}
