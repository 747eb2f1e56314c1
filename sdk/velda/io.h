// The framework's IO objects (interface id 10) as their callers see them: the
// own interface every IO carries (positioned read and write, size, flush),
// the storage IO that also keeps named stored properties (a quarantine
// storage entry, the container storage `cPosIO_SP`), the IO plug-ins and
// their properties, and the framework's file functions (temporary file
// names, copying a file into an IO, deleting a file).
//
// Slots 0 to 2 of an IO, slots 8 and 9 of a storage IO and the plug-in and
// property ids are the framework's; slots 3 (set size) and 4 (flush) are
// chosen here and nobody else relies on their numbers. IO objects are closed
// through the object-system interface (velda::System), like every object.
//
// Threading: one caller at a time per IO object; the functions may be called
// from any thread.
#pragma once

#include <cstdint>

#include "sdk/velda/object.h"
#include "sdk/velda/string_object.h"

namespace velda {

// IO plug-ins (kind ids of interface kIidIo).
constexpr uint32_t kPluginFileIo = 3;          // a file on disk, by its name property
constexpr uint32_t kPluginScratchIo = 0xF61A;  // bytes in memory, gone on close
constexpr uint32_t kPluginBodyIo = 0xB3B4;     // a keyed view of another IO

// Properties of IO objects.
constexpr uint32_t kPropIoName = 0x20900041u;           // string: the file's full name
constexpr uint32_t kPropIoOpenMode = 0x2040004Au;       // 32-bit: kOpen* bits
constexpr uint32_t kPropIoAccessMode = 0x2040004Eu;     // 32-bit: kAccess* bits
constexpr uint32_t kPropBodyIoBase = 0x33202001u;       // object: the IO a body IO stands on
constexpr uint32_t kPropBodyIoKey = 0x33002002u;        // buffer: the body IO's key
constexpr uint32_t kPropBodyIoKeyLength = 0x30402003u;  // 32-bit: the key's length in bytes

// Access mode bits; other bits are sharing hints the simulated framework ignores.
constexpr uint32_t kAccessRead = 0x1;
constexpr uint32_t kAccessWrite = 0x2;
// Open mode bits; other bits are ignored. Without kOpenCreate a file must exist.
constexpr uint32_t kOpenExisting = 0x1;
constexpr uint32_t kOpenCreate = 0x2;
constexpr uint32_t kOpenTruncate = 0x4;

class IIo : public IObject {
 public:
  // 0: reads up to `size` bytes at `position`; *outRead gets the count (0 at
  // or past the end). Untouched on failure.
  virtual result_t IoSeekRead(uint32_t* outRead, uint64_t position, void* buffer, uint32_t size) = 0;
  // 1: writes `size` bytes at `position`, growing the IO; *outWritten (optional) gets the count.
  virtual result_t IoSeekWrite(uint32_t* outWritten, uint64_t position, const void* buffer, uint32_t size) = 0;
  // 2: the size in bytes; `reserved` is 0.
  virtual result_t IoGetSize(uint64_t* outSize, uint32_t reserved) = 0;
  // 3: cuts or grows the IO to `size` bytes.
  virtual result_t IoSetSize(uint64_t size) = 0;
  // 4: writes what is buffered through to the medium.
  virtual result_t IoFlush() = 0;

 protected:
  ~IIo() = default;
};

// An IO that also holds named properties of its own (stored with it).
class IStorageIo : public IIo {
 public:
  virtual result_t StorageReserved5() = 0;  // 5
  virtual result_t StorageReserved6() = 0;  // 6
  virtual result_t StorageReserved7() = 0;  // 7
  // 8: reads the stored property `name` into the buffer; *outSize (optional)
  // gets its size in bytes. Absent: 0x8000004C.
  virtual result_t GetStoredProperty(uint32_t* outSize, const char* name, void* buffer, uint32_t size) = 0;
  // 9: stores (or replaces) the property `name`; *outSize (optional) gets the bytes taken.
  virtual result_t SetStoredProperty(uint32_t* outSize, const char* name, const void* buffer, uint32_t size) = 0;

 protected:
  ~IStorageIo() = default;
};

static_assert(sizeof(IIo) == sizeof(void*), "an interface is one table pointer");
static_assert(sizeof(IStorageIo) == sizeof(void*), "an interface is one table pointer");

// Functions of plug-in 3 (ids in sdk/velda/ids.h).
// Creates a new, empty temporary file with a unique name and puts its full
// name into the string object; `prefix` is text in `codePage` (may be empty).
using VdGetTempFileNameFn = result_t (*)(IString* name, const void* prefix, int32_t codePage);
// Copies the content of the file named by `source` into `destination` (an
// IO object) from its offset 0; `flags` is 1.
using VdCopyFn = result_t (*)(IString* source, IObject* destination, uint32_t flags);
// Deletes the file named by the string object; a file that is open cannot be deleted.
using VdDeleteFileFn = result_t (*)(IString* name, uint32_t flags);

}  // namespace velda
