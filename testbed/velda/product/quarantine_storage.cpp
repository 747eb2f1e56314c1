/*
 * Stores quarantined objects as container files and opens them again through the quarantine
 * service. Writer and reader share no index: both derive the path from the object's id with
 * ObjectPath, so the file itself is the link between them. StoreObject puts the description into
 * the container as a property, and OpenObject turns it back into a record before handing out a
 * storage over the file. The list of stored paths serves only the reset, which deletes those
 * files, and is accessed under the state lock.
 */
#include "testbed/velda/product/quarantine_storage.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "common/owner.h"
#include "common/records/threat_records.h"
#include "sdk/product/quarantine_service.h"
#include "sdk/velda/io.h"
#include "sdk/velda/packaging.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/framework/container_format.h"
#include "testbed/velda/framework/expansion.h"
#include "testbed/velda/framework/file_functions.h"
#include "testbed/velda/framework/record_bytes.h"
#include "testbed/velda/product/quarantine_control.h"

namespace velda::testbed {
namespace {

constexpr char kFullNameProperty[] = "cNP_QB_FULLNAME";
constexpr char kInfoProperty[] = "cNP_QB_INFO";
// The key the simulated product's own containers are written with.
constexpr char kProductKey[] = "QuarKey8";

// Callers hold StateLock while they use the reference. The vector is never destroyed, so it stays
// usable while other statics are torn down at exit.
std::vector<std::wstring>& StoredFiles() {
  static auto* files = new std::vector<std::wstring>;
  return *files;
}

void ResetQuarantine() {
  std::vector<std::wstring> files;
  {
    StateGuard guard(StateLock());
    // The swap empties the shared list at once, so the lock is not held during the deletions
    // below. A path listed twice does no harm: its second deletion just fails.
    files.swap(StoredFiles());
  }
  for (const std::wstring& path : files) ::DeleteFileW(path.c_str());
}

StateHooks g_quarantineHooks(&ResetQuarantine, nullptr);

// When the variable is unset, the default is stored as well as returned, so later calls expand to
// the same folder. Trailing separators are dropped because ObjectPath adds its own: "D:\q\"
// becomes "D:\q".
std::wstring QuarantineFolder() {
  bool replaced = false;
  std::wstring folder = ExpandProductVariables(L"%quarantine%", &replaced);
  if (!replaced) {
    folder = TempFolder() + L"\\quarantine";
    SetProductVariable(L"quarantine", folder);
  }
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return folder;
}

// The id is printed as two 32-bit halves, high half first, each padded to eight digits. Id
// 0x1A2B3C4D5E gives "\0000001A2B3C4D5E.zqq", 21 characters, well within the buffer.
std::wstring ObjectPath(uint64_t qbObjectId) {
  wchar_t name[32];
  _snwprintf(name, 32, L"\\%08X%08X.zqq", static_cast<uint32_t>(qbObjectId >> 32), static_cast<uint32_t>(qbObjectId));
  name[31] = L'\0';
  return QuarantineFolder() + name;
}

class QuarantineService final : public Object<product::IQuarantineService> {
 public:
  explicit QuarantineService(uint32_t interfaceId) : Object(nullptr, interfaceId, 0) {}
  result_t QuarantineReserved0() override { return Reserved(0); }
  result_t QuarantineReserved1() override { return Reserved(1); }
  result_t QuarantineReserved2() override { return Reserved(2); }

  // Either output may be null: without outEntry the call only reads the description, without
  // outRecord it only opens the storage. The description is filled first, so it stays filled if
  // opening the storage then fails.
  result_t OpenObject(velda::IObject** outEntry, uint64_t qbObjectId, uint32_t, cSerializable* outRecord) override {
    return Guarded([&]() -> result_t {
      result_t forced;
      if (EnterCall("qb.3", Self(), {static_cast<uint32_t>(qbObjectId), static_cast<uint32_t>(qbObjectId >> 32)}, "",
                    &forced))
        return forced;
      const std::wstring path = ObjectPath(qbObjectId);
      StoredContainer container;
      // Whatever makes the read fail is answered as not found, not just an absent file.
      if (!ReadContainerFile(path, &container)) return kErrNotFound;
      if (outRecord) {
        for (const auto& property : container.properties) {
          // A container without this property is no error; the caller's record then stays as it
          // was passed in.
          if (property.first != kInfoProperty) continue;
          cSerializable* record = outRecord;
          const result_t r =
              DeserializeRecord(&record, property.second.data(), static_cast<uint32_t>(property.second.size()));
          if (Failed(r)) return r;
        }
      }
      if (!outEntry) return kOk;
      velda::IObject* entry = nullptr;
      velda::ISystem* system = velda::System(Self());
      // Creation has two phases: the name and modes are set between ObjectCreate and
      // ObjectCreateDone. Each step runs only if the one before succeeded, so r ends as the first
      // failure.
      result_t r = system->ObjectCreate(&entry, kIidPosIoSp, kPluginQBStorage, 0);
      if (Failed(r)) return r;
      velda::ISystem* entrySystem = velda::System(entry);
      r = entrySystem->PropertySetStr(nullptr, kPropIoName, path.c_str(), 0, kCodePageUtf16);
      if (Succeeded(r)) r = entrySystem->PropertySetDword(kPropIoAccessMode, kAccessRead);
      if (Succeeded(r)) r = entrySystem->PropertySetDword(kPropIoOpenMode, kOpenExisting);
      if (Succeeded(r)) r = entrySystem->ObjectCreateDone();
      if (Failed(r)) {
        // From a successful ObjectCreate on, the entry belongs to this call and must be closed on
        // failure. *outEntry is written only after every step has succeeded, so the caller never
        // receives a half-made object.
        entrySystem->ObjectClose();
        return r;
      }
      *outEntry = entry;
      return kOk;
    });
  }

 private:
  // The call is entered under its slot's name, such as "qb.1", so a forced result can replace the
  // usual kErrNotImplemented.
  result_t Reserved(int slot) {
    result_t forced;
    if (EnterCall("qb." + std::to_string(slot), Self(), {}, "", &forced)) return forced;
    return kErrNotImplemented;
  }
};

class QuarantineControlImpl final : public QuarantineControl {
 public:
  std::wstring StoreObject(const QuarantinedObject& object) override {
    StoredContainer container;
    container.hashAlgorithm = 1;
    // The explicit length of 8 leaves the array's terminating NUL out of the key.
    container.hashKey.assign(kProductKey, 8);
    container.body = object.bytes;
    // The terminator is part of the stored property: "abc" takes 4 characters, 8 bytes with the
    // platform's two-byte wchar_t.
    std::string name(reinterpret_cast<const char*>(object.fullName.c_str()),
                     (object.fullName.size() + 1) * sizeof(wchar_t));
    container.properties.emplace_back(kFullNameProperty, name);
    cQBObject record;
    record.m_strObjectName = object.fullName.c_str();
    record.m_strUserName = object.userName.c_str();
    // This is the size of the object's own bytes, not of the encoded container file.
    record.m_qwFileSize = object.bytes.size();
    record.m_qwQBObjectId = object.qbObjectId;
    record.m_tmStoreTime = object.storeTime;
    record.m_tmSentTime = object.sentTime;
    std::string info;
    // Serializing comes before any work on disk, so a failure here leaves no file behind.
    if (Failed(SerializeRecord(&record, &info))) return std::wstring();
    container.properties.emplace_back(kInfoProperty, info);
    // The result of creating the folder is ignored because it usually exists already; if it is
    // really missing, CreateFileW fails and an empty path is returned.
    const std::wstring folder = QuarantineFolder();
    ::CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring path = ObjectPath(object.qbObjectId);
    const std::string bytes = EncodeContainer(container);
    BOOL ok = FALSE;
    DWORD written = 0;
    {
      // The file is opened without sharing, so the inner scope must close it before the path is
      // returned, or a reader could not open it. CREATE_ALWAYS makes a second object with the same
      // id replace the first.
      const qvr::UniqueFileHandle file(
          ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!file) return std::wstring();
      ok = ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
    {
      StateGuard guard(StateLock());
      // The path is listed even when the write failed or fell short, so that the reset removes a
      // partial file too.
      StoredFiles().push_back(path);
    }
    return ok && written == bytes.size() ? path : std::wstring();
  }
  std::wstring Folder() override { return QuarantineFolder(); }
};

}  // namespace

ObjectBase* NewQuarantineService(uint32_t interfaceId) { return new QuarantineService(interfaceId); }

QuarantineControl* TheQuarantineControl() {
  static QuarantineControlImpl control;
  return &control;
}

}  // namespace velda::testbed
