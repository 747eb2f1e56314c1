/*
 * Provides the IO objects behind one interface: a memory buffer, a disk file and a view that XORs
 * another IO's bytes with a key. A file or view reads its settings from stored properties when its
 * creation is finished, and refuses calls with kErrInvalidState while it has no usable target.
 * Reads and writes carry their own position, so no cursor is shared between callers. The helpers
 * at the top, for error mapping, property access and finding an object's IO, are also used by
 * other parts of the framework.
 */
#include "testbed/velda/framework/io_object.h"

#include <cstring>
#include <vector>

#include "common/owner.h"
#include "sdk/velda/ids.h"
#include "sdk/velda/packaging.h"
#include "testbed/velda/framework/string_object.h"

namespace velda::testbed {

// Several Win32 errors share one result, so a caller cannot tell a missing file from a missing
// folder, or a sharing conflict from denied access.
result_t ResultFromWin32(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return kErrNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return kErrAccessDenied;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return kErrOutOfMemory;
    default:
      return kErrUnexpected;
  }
}

velda::IIo* IoOf(velda::IObject* object) {
  // A scratch IO is usable without finishing its creation.
  ObjectBase* base = ObjectBase::FromObject(object);
  if (!base) return nullptr;
  // Only objects with IO behaviour: a plain object of interface 10 has none.
  auto* io = dynamic_cast<velda::IIo*>(base);
  // The cast result must be the very pointer that was passed in; a pointer to another base of the
  // same object is refused.
  return io != nullptr && static_cast<velda::IObject*>(io) == object ? io : nullptr;
}

uint32_t StoredDword(const ObjectBase& object, uint32_t propId) {
  std::string bytes;
  uint32_t value = 0;
  // A value shorter than four bytes fills the low bytes and leaves the rest zero, so the single
  // byte 02 reads as 2; a longer one is cut to its first four.
  if (object.GetProperty(propId, &bytes)) std::memcpy(&value, bytes.data(), std::min<size_t>(4, bytes.size()));
  return value;
}

// All three out-values are written even when the answer is false, which means only that the name
// is empty.
bool FileSettings(const ObjectBase& object, std::wstring* name, uint32_t* access, uint32_t* open) {
  *name = object.GetStringProperty(kPropIoName);
  *access = StoredDword(object, kPropIoAccessMode);
  *open = StoredDword(object, kPropIoOpenMode);
  return !name->empty();
}

std::string PrintableText(velda::IObject* string) {
  StringObject* text = StringObject::From(string);
  std::string printable;
  if (text) Narrow(text->Text(), kCodePageNarrow, &printable);
  // Drops the last character Narrow delivered. The check matters because pop_back on an empty
  // string is undefined, and the text is empty when the object is not a string object.
  if (!printable.empty()) printable.pop_back();
  return printable;
}

std::string MemoryIo::Bytes() const {
  StateGuard guard(StateLock());
  return bytes_;
}

result_t MemoryIo::Read(uint64_t position, void* buffer, uint32_t size, uint32_t* read) {
  StateGuard guard(StateLock());
  // Reading at or past the end is no error; *read keeps the value the caller gave it.
  if (position >= bytes_.size()) return kOk;
  // With 10 bytes stored, a read of 5 at position 8 takes 2.
  size_t take = static_cast<size_t>(std::min<uint64_t>(size, bytes_.size() - position));
  std::memcpy(buffer, bytes_.data() + position, take);
  *read = static_cast<uint32_t>(take);
  return kOk;
}

result_t MemoryIo::Write(uint64_t position, const void* buffer, uint32_t size) {
  if (position + size > kMemoryIoLimit) return kErrNotSupported;
  StateGuard guard(StateLock());
  // Writing past the end fills the gap with zeros: with 4 bytes stored, 2 bytes written at
  // position 6 make the size 8 and leave bytes 4 and 5 zero. Existing bytes beyond the written
  // range stay.
  if (bytes_.size() < position + size) bytes_.resize(static_cast<size_t>(position + size));
  if (size) std::memcpy(&bytes_[static_cast<size_t>(position)], buffer, size);
  return kOk;
}

result_t MemoryIo::Size(uint64_t* size) {
  StateGuard guard(StateLock());
  *size = bytes_.size();
  return kOk;
}

// Growing adds zero bytes and shrinking drops the tail; a size over the limit is refused before
// anything changes.
result_t MemoryIo::Resize(uint64_t size) {
  if (size > kMemoryIoLimit) return kErrNotSupported;
  StateGuard guard(StateLock());
  bytes_.resize(static_cast<size_t>(size));
  return kOk;
}

namespace {

// Kind 3: a file on disk.
class FileIo : public IoObject<velda::IIo> {
 public:
  using IoObject::IoObject;

 protected:
  result_t OnCreateDone() override {
    std::wstring name;
    uint32_t access = 0, open = 0;
    if (!FileSettings(*this, &name, &access, &open)) return kErrInvalidArgument;
    DWORD desired = 0;
    if (access & kAccessRead) desired |= GENERIC_READ;
    if (access & kAccessWrite) desired |= GENERIC_WRITE;
    // With neither access flag set, the file is opened for reading.
    if (!desired) desired = GENERIC_READ;
    // Truncation counts only with write access, which TRUNCATE_EXISTING requires. Create and
    // truncate together give CREATE_ALWAYS for a writer but OPEN_ALWAYS for a reader, whose file
    // keeps its contents.
    bool truncate = (open & kOpenTruncate) && (desired & GENERIC_WRITE);
    DWORD disposition = (open & kOpenCreate) ? (truncate ? CREATE_ALWAYS : OPEN_ALWAYS)
                                             : (truncate ? TRUNCATE_EXISTING : OPEN_EXISTING);
    // Readers may share the file; nobody may delete it while it is open.
    file_.reset(
        ::CreateFileW(name.c_str(), desired, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) return ResultFromWin32(::GetLastError());
    return kOk;
  }
  // Every later operation then finds no handle and answers kErrInvalidState.
  void OnClose() override { file_.reset(); }

  result_t Read(uint64_t position, void* buffer, uint32_t size, uint32_t* read) override {
    if (!file_) return kErrInvalidState;
    // The handle is synchronous; the structure serves only to pass the 64-bit position, split into
    // two halves, along with the read.
    OVERLAPPED at = {};
    at.Offset = Low(position);
    at.OffsetHigh = High(position);
    DWORD done = 0;
    // A positioned read beyond the end fails with ERROR_HANDLE_EOF, which is treated as success
    // with 0 bytes read.
    if (!::ReadFile(file_.get(), buffer, size, &done, &at) && ::GetLastError() != ERROR_HANDLE_EOF)
      return ResultFromWin32(::GetLastError());
    *read = done;
    return kOk;
  }
  result_t Write(uint64_t position, const void* buffer, uint32_t size) override {
    if (!file_) return kErrInvalidState;
    OVERLAPPED at = {};
    at.Offset = Low(position);
    at.OffsetHigh = High(position);
    DWORD done = 0;
    if (!::WriteFile(file_.get(), buffer, size, &done, &at)) return ResultFromWin32(::GetLastError());
    // Fewer bytes written than asked is a failure, even though Win32 reported success.
    return done == size ? kOk : kErrUnexpected;
  }
  result_t Size(uint64_t* size) override {
    if (!file_) return kErrInvalidState;
    LARGE_INTEGER value;
    if (!::GetFileSizeEx(file_.get(), &value)) return ResultFromWin32(::GetLastError());
    *size = static_cast<uint64_t>(value.QuadPart);
    return kOk;
  }
  result_t Resize(uint64_t size) override {
    if (!file_) return kErrInvalidState;
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(size);
    // SetEndOfFile cuts or extends at the file pointer, so the pointer has to move first. Read and
    // Write are unaffected, as they pass their own offsets.
    if (!::SetFilePointerEx(file_.get(), to, nullptr, FILE_BEGIN) || !::SetEndOfFile(file_.get()))
      return ResultFromWin32(::GetLastError());
    return kOk;
  }
  result_t Flush() override {
    if (!file_) return kErrInvalidState;
    return ::FlushFileBuffers(file_.get()) ? kOk : ResultFromWin32(::GetLastError());
  }

 private:
  qvr::UniqueFileHandle file_;
};

// Kind 0xB3B4: a keyed view of another IO.
class BodyIo : public IoObject<velda::IIo> {
 public:
  using IoObject::IoObject;

 protected:
  // Checks the base object, key and key length before the view becomes usable. base_ is set early,
  // but key_ only after the last check.
  result_t OnCreateDone() override {
    std::string baseBytes, key, keyLength;
    if (!GetProperty(kPropBodyIoBase, &baseBytes) || baseBytes.size() < sizeof(void*)) return kErrInvalidArgument;
    velda::IObject* base = nullptr;
    // The property holds the object's pointer as raw bytes; it is copied out because the string's
    // buffer need not be aligned for a pointer.
    std::memcpy(&base, baseBytes.data(), sizeof base);
    base_ = IoOf(base);
    // A view based on itself would call itself without end.
    if (!base_ || base == Self()) return kErrInvalidArgument;
    if (!GetProperty(kPropBodyIoKey, &key) || key.empty()) return kErrInvalidArgument;
    uint32_t length = 0;
    if (!GetProperty(kPropBodyIoKeyLength, &keyLength) || keyLength.size() < 4) return kErrInvalidArgument;
    std::memcpy(&length, keyLength.data(), 4);
    // The stored length has to equal the key's actual size, so a key cut short or padded on its
    // way here is refused.
    if (length != key.size()) return kErrInvalidArgument;
    key_ = key;
    return kOk;
  }

  result_t Read(uint64_t position, void* buffer, uint32_t size, uint32_t* read) override {
    if (!Alive()) return kErrInvalidState;
    result_t r = base_->IoSeekRead(read, position, buffer, size);
    // Only the bytes actually delivered are unscrambled; the rest of the caller's buffer is left
    // alone.
    if (Succeeded(r)) Scramble(position, static_cast<char*>(buffer), *read);
    return r;
  }
  result_t Write(uint64_t position, const void* buffer, uint32_t size) override {
    if (!Alive()) return kErrInvalidState;
    // Works on a copy, because the caller's buffer is const and must keep its plain bytes.
    std::vector<char> scrambled(static_cast<const char*>(buffer), static_cast<const char*>(buffer) + size);
    Scramble(position, scrambled.data(), size);
    return base_->IoSeekWrite(nullptr, position, scrambled.data(), size);
  }
  result_t Size(uint64_t* size) override { return Alive() ? base_->IoGetSize(size, 0) : kErrInvalidState; }
  result_t Resize(uint64_t size) override { return Alive() ? base_->IoSetSize(size) : kErrInvalidState; }
  result_t Flush() override { return Alive() ? base_->IoFlush() : kErrInvalidState; }

 private:
  // The other IO may have been closed since.
  bool Alive() const { return base_ && IoOf(base_) == base_; }
  // The key byte depends on the absolute position, not on where the call starts, so any range can
  // be read or written alone. With a 4-byte key, the first byte of a read at position 6 uses key
  // byte 2. The modulo relies on the key being non-empty, which OnCreateDone ensures.
  void Scramble(uint64_t position, char* bytes, uint32_t count) const {
    for (uint32_t i = 0; i < count; ++i) bytes[i] ^= key_[static_cast<size_t>((position + i) % key_.size())];
  }

  // Not owned: the view neither closes the other IO nor keeps it open, which is why each operation
  // asks Alive first.
  velda::IIo* base_ = nullptr;
  std::string key_;
};

ObjectFactoryRegistrar g_ioFactory(kIidIo, kAnyKind, &CreateObjectOf<PlainObject>);
ObjectFactoryRegistrar g_fileIoFactory(kIidIo, kPluginFileIo, &CreateObjectOf<FileIo>);
ObjectFactoryRegistrar g_scratchIoFactory(kIidIo, kPluginScratchIo, &CreateObjectOf<MemoryIo>);
ObjectFactoryRegistrar g_bodyIoFactory(kIidIo, kPluginBodyIo, &CreateObjectOf<BodyIo>);

}  // namespace
}  // namespace velda::testbed
