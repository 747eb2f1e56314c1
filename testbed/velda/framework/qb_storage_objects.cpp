// The container storage `cPosIO_SP` (interface 0xE29C, kind 0x12) and the
// restorer `cQBRestorer` (interface 0xE29D, kind 0x12) of the simulated
// framework.
//
// A container storage is a storage IO over a container file (layout in
// packaging_control.h): its IO slots read and write the stored body, slots 8
// and 9 its stored properties. Creation needs the name; with the open-mode bit
// 2 (create) or 4 (truncate) it starts a new, empty container, which needs an
// 8-byte hash key (0x30402001) and hash algorithm 1 (0x30402000); otherwise
// it reads the existing file. Changes reach the file on flush, after each
// stored property and on close; the file stays open (for reading by others
// only) while the object lives.
//
// The restorer's object id (slot 2) is the 64-bit FNV-1a hash of the source's
// bytes (never 0); storing (slot 1) replaces the container's body with the
// source's bytes and flushes the container. Both read the source through its
// own IO slots. Calls are recorded as "restorer.N" and "io.N".
#include <cstring>
#include <vector>

#include "common/owner.h"
#include "sdk/velda/packaging.h"
#include "testbed/velda/framework/container_format.h"
#include "testbed/velda/framework/io_object.h"

namespace velda::testbed {
namespace {

constexpr uint32_t kChunk = 64 * 1024;
constexpr uint32_t kHashAlgorithm = 1;

class ContainerStorage : public IoObject<velda::IStorageIo> {
 public:
  using IoObject::IoObject;

  result_t StorageReserved5() override { return Reserved(5); }
  result_t StorageReserved6() override { return Reserved(6); }
  result_t StorageReserved7() override { return Reserved(7); }

  result_t GetStoredProperty(uint32_t* outSize, const char* name, void* buffer, uint32_t size) override {
    return Guarded([&]() -> result_t {
      result_t forced;
      if (EnterCall("io.8", Self(), {size}, name ? name : "", &forced)) return forced;
      if (!name) return kErrInvalidArgument;
      if (!file_) return kErrInvalidState;
      StateGuard guard(StateLock());
      for (const auto& property : container_.properties) {
        if (property.first != name) continue;
        uint32_t needed = static_cast<uint32_t>(property.second.size());
        if (outSize) *outSize = needed;
        if (!buffer || size == 0) return kOk;
        if (size < needed) return kErrBufferTooSmall;
        std::memcpy(buffer, property.second.data(), needed);
        return kOk;
      }
      return kErrNotFound;
    });
  }

  result_t SetStoredProperty(uint32_t* outSize, const char* name, const void* buffer, uint32_t size) override {
    return Guarded([&]() -> result_t {
      result_t forced;
      if (EnterCall("io.9", Self(), {size}, name ? name : "", &forced)) return forced;
      if (!name || !*name || (!buffer && size)) return kErrInvalidArgument;
      if (!file_ || !writable_) return kErrInvalidState;
      {
        StateGuard guard(StateLock());
        std::string value(static_cast<const char*>(buffer), size);
        bool replaced = false;
        for (auto& property : container_.properties)
          if (property.first == name) property.second = value, replaced = true;
        if (!replaced) container_.properties.emplace_back(name, value);
        dirty_ = true;
      }
      result_t r = Save();
      if (Succeeded(r) && outSize) *outSize = size;
      return r;
    });
  }

 protected:
  result_t OnCreateDone() override {
    std::wstring name;
    uint32_t access = 0, open = 0;
    if (!FileSettings(*this, &name, &access, &open)) return kErrInvalidArgument;
    writable_ = (access & kAccessWrite) != 0;
    bool fresh = (open & (kOpenCreate | kOpenTruncate)) != 0;
    if (fresh && !writable_) return kErrInvalidArgument;
    StoredContainer container;
    if (fresh) {
      std::string key;
      if (!GetProperty(plHASH_KEY, &key) || key.size() != 8) return kErrInvalidArgument;
      if (StoredDword(*this, plHASH_ALGORITHM) != kHashAlgorithm) return kErrNotSupported;
      container.hashAlgorithm = kHashAlgorithm;
      container.hashKey = key;
    }
    DWORD desired = GENERIC_READ | (writable_ ? GENERIC_WRITE : 0);
    file_.reset(::CreateFileW(name.c_str(), desired, FILE_SHARE_READ, nullptr, fresh ? CREATE_ALWAYS : OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) return ResultFromWin32(::GetLastError());
    if (!fresh) {
      if (!ReadContainerFile(name, &container)) {
        file_.reset();
        return kErrInvalidType;
      }
    }
    {
      StateGuard guard(StateLock());
      container_ = std::move(container);
      dirty_ = fresh;
    }
    return Save();
  }

  void OnClose() override {
    Save();
    file_.reset();
  }

  result_t Read(uint64_t position, void* buffer, uint32_t size, uint32_t* read) override {
    if (!file_) return kErrInvalidState;
    StateGuard guard(StateLock());
    const std::string& body = container_.body;
    if (position >= body.size()) return kOk;
    size_t take = static_cast<size_t>(std::min<uint64_t>(size, body.size() - position));
    std::memcpy(buffer, body.data() + position, take);
    *read = static_cast<uint32_t>(take);
    return kOk;
  }
  result_t Write(uint64_t position, const void* buffer, uint32_t size) override {
    if (!file_ || !writable_) return kErrInvalidState;
    if (position + size > kMemoryIoLimit) return kErrNotSupported;
    StateGuard guard(StateLock());
    std::string& body = container_.body;
    if (body.size() < position + size) body.resize(static_cast<size_t>(position + size));
    if (size) std::memcpy(&body[static_cast<size_t>(position)], buffer, size);
    dirty_ = true;
    return kOk;
  }
  result_t Size(uint64_t* size) override {
    if (!file_) return kErrInvalidState;
    StateGuard guard(StateLock());
    *size = container_.body.size();
    return kOk;
  }
  result_t Resize(uint64_t size) override {
    if (!file_ || !writable_) return kErrInvalidState;
    if (size > kMemoryIoLimit) return kErrNotSupported;
    StateGuard guard(StateLock());
    container_.body.resize(static_cast<size_t>(size));
    dirty_ = true;
    return kOk;
  }
  result_t Flush() override { return file_ ? Save() : kErrInvalidState; }

 private:
  result_t Reserved(int slot) {
    result_t forced;
    if (EnterCall("io." + std::to_string(slot), Self(), {}, "", &forced)) return forced;
    return kErrNotImplemented;
  }
  // Writes the whole container over the file when something changed.
  result_t Save() {
    std::string bytes;
    {
      StateGuard guard(StateLock());
      if (!file_ || !writable_ || !dirty_) return kOk;
      bytes = EncodeContainer(container_);
      dirty_ = false;
    }
    DWORD written = 0;
    LARGE_INTEGER start = {};
    if (!::SetFilePointerEx(file_.get(), start, nullptr, FILE_BEGIN) ||
        !::WriteFile(file_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        !::SetEndOfFile(file_.get()))
      return ResultFromWin32(::GetLastError());
    return kOk;
  }

  qvr::UniqueFileHandle file_;
  bool writable_ = false;
  bool dirty_ = false;
  StoredContainer container_;
};

class Restorer : public Object<velda::IQBRestorer> {
 public:
  using Object::Object;

  result_t RestorerReserved0() override {
    result_t forced;
    if (EnterCall("restorer.0", Self(), {}, "", &forced)) return forced;
    return kErrNotImplemented;
  }

  result_t StoreObject(velda::IObject* source, velda::IObject* container) override {
    return Guarded([&]() -> result_t {
      result_t forced;
      if (EnterCall("restorer.1", Self(), {}, "", &forced)) return forced;
      velda::IIo* from = IoOf(source);
      ObjectBase* target = ObjectBase::FromObject(container);
      if (!from || !target || target->InterfaceId() != kIidPosIoSp) return kErrInvalidArgument;
      velda::IIo* to = static_cast<velda::IStorageIo*>(container);
      result_t r = to->IoSetSize(0);
      for (uint64_t at = 0; Succeeded(r);) {
        uint32_t read = 0;
        r = from->IoSeekRead(&read, at, chunk_.data(), kChunk);
        if (Failed(r) || read == 0) break;
        r = to->IoSeekWrite(nullptr, at, chunk_.data(), read);
        at += read;
      }
      return Succeeded(r) ? to->IoFlush() : r;
    });
  }

  result_t MakeObjectID(velda::IObject* source, uint64_t* outId) override {
    return Guarded([&]() -> result_t {
      result_t forced;
      if (EnterCall("restorer.2", Self(), {}, "", &forced)) return forced;
      velda::IIo* from = IoOf(source);
      if (!from || !outId) return kErrInvalidArgument;
      uint64_t hash = 14695981039346656037ull;
      for (uint64_t at = 0;;) {
        uint32_t read = 0;
        result_t r = from->IoSeekRead(&read, at, chunk_.data(), kChunk);
        if (Failed(r)) return r;
        if (read == 0) break;
        for (uint32_t i = 0; i < read; ++i) hash = (hash ^ static_cast<unsigned char>(chunk_[i])) * 1099511628211ull;
        at += read;
      }
      *outId = hash ? hash : 1;
      return kOk;
    });
  }

 private:
  std::vector<char> chunk_ = std::vector<char>(kChunk);
};

ObjectFactoryRegistrar g_containerFactory(kIidPosIoSp, kPluginQBStorage, &CreateObjectOf<ContainerStorage>);
ObjectFactoryRegistrar g_restorerFactory(kIidQBRestorer, kPluginQBStorage, &CreateObjectOf<Restorer>);

}  // namespace
}  // namespace velda::testbed
