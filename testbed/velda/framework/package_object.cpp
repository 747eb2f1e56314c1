// The zip package `PackageOS` (interface 12, kind 0xF623) of the simulated
// framework. It is created under an IO object (the zip file) and needs the
// format property 0x41500003 = 0xB3B1 to finish its creation. Each entry is
// an IO in memory (interface 10, kind 0xF623), a child of the package; an
// entry hands its bytes to the package when it is closed, and closing the
// package (which closes its entries first) writes the zip (zip_writer.h)
// over the whole of the zip IO through that IO's own slots. Calls are
// recorded as "package.N".
#include <cstring>
#include <memory>

#include "common/clock.h"
#include "sdk/velda/ids.h"
#include "sdk/velda/packaging.h"
#include "testbed/velda/framework/io_object.h"
#include "testbed/velda/framework/string_object.h"
#include "testbed/velda/framework/zip_writer.h"

namespace velda::testbed {
namespace {

class Package;

class PackageEntry : public MemoryIo {
 public:
  PackageEntry(Package* package, size_t index, ObjectBase* parent)
      : MemoryIo(parent, kIidIo, kPluginPackage), package_(package), index_(index) {}

 protected:
  void OnClose() override;

 private:
  Package* package_;
  size_t index_;
};

class Package : public Object<velda::IPackage> {
 public:
  using Object::Object;

  result_t PackageReserved0() override {
    result_t forced;
    if (EnterCall("package.0", Self(), {}, "", &forced)) return forced;
    return kErrNotImplemented;
  }

  result_t CreateEntry(velda::IObject** outEntry, velda::IString* name, uint32_t accessMode,
                       uint32_t openMode) override {
    return Guarded([&]() -> result_t {
      result_t forced;
      if (EnterCall("package.1", Self(), {accessMode, openMode}, PrintableText(name), &forced)) return forced;
      StringObject* text = StringObject::From(name);
      if (!outEntry || !text || text->Text().empty()) return kErrInvalidArgument;
      if (!Created()) return kErrNotInitialized;
      if (!(accessMode & kAccessWrite)) return kErrAccessDenied;
      size_t index;
      {
        StateGuard guard(StateLock());
        index = entries_.size();
        entries_.push_back(ZipEntry{text->Text(), std::string()});
      }
      auto* entry = new PackageEntry(this, index, this);
      std::wstring entryName = text->Text();
      entry->SetProperty(kPropIoName, entryName.c_str(), (entryName.size() + 1) * sizeof(wchar_t));
      entry->SetProperty(kPropIoAccessMode, &accessMode, sizeof accessMode);
      entry->SetProperty(kPropIoOpenMode, &openMode, sizeof openMode);
      *outEntry = entry->Self();
      return kOk;
    });
  }

  void Collect(size_t index, std::string bytes) {
    StateGuard guard(StateLock());
    if (index < entries_.size()) entries_[index].bytes = std::move(bytes);
  }

 protected:
  result_t OnCreateDone() override {
    std::string format;
    uint32_t value = 0;
    if (!GetProperty(kPropPackageFormat, &format) || format.size() != sizeof value) return kErrInvalidArgument;
    std::memcpy(&value, format.data(), sizeof value);
    if (value != kPackageFormatZip) return kErrNotSupported;
    zip_ = Parent() ? Parent()->Self() : nullptr;
    if (!IoOf(zip_)) return kErrInvalidArgument;
    return kOk;
  }

  // The entries are closed by now; the zip IO is still open.
  void OnClose() override {
    if (!Created()) return;
    velda::IIo* zip = IoOf(zip_);
    if (!zip) return;
    std::vector<ZipEntry> entries;
    {
      StateGuard guard(StateLock());
      entries = entries_;
    }
    SYSTEMTIME now;
    qvr::GetClock().LocalTime(&now);
    std::string bytes;
    if (!WriteZip(entries, now, &bytes)) return;
    if (Failed(zip->IoSetSize(0))) return;
    uint64_t at = 0;
    constexpr size_t kChunk = 1 << 20;
    while (at < bytes.size()) {
      uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(kChunk, bytes.size() - at));
      if (Failed(zip->IoSeekWrite(nullptr, at, bytes.data() + at, take))) return;
      at += take;
    }
    zip->IoFlush();
  }

 private:
  velda::IObject* zip_ = nullptr;
  std::vector<ZipEntry> entries_;
};

void PackageEntry::OnClose() { package_->Collect(index_, Bytes()); }

ObjectFactoryRegistrar g_packageFactory(kIidPackage, kPluginPackage, &CreateObjectOf<Package>);

}  // namespace
}  // namespace velda::testbed
