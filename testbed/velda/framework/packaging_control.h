// The part of vdremote.dll's control interface for files and packaging
// (reached through Control::Packaging): where temporary files are made, and
// the reader of the container files the container storage writes, so tests
// can check what was stored.
//
// The container layout (all numbers little-endian):
//   "QVRC"                       4 bytes
//   u32 version                  1
//   u32 hash algorithm           as set (plHASH_ALGORITHM)
//   8 bytes hash key             as set (plHASH_KEY)
//   u32 property count, then per stored property in the order first stored:
//     u32 name length, the narrow name (no NUL), u32 value size, the value
//   u64 body size, the body: each byte XOR-ed with key[offset % 8]
//
// Threading: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velda::testbed {

struct StoredContainer {
  uint32_t hashAlgorithm = 0;
  std::string hashKey;                                          // 8 bytes
  std::vector<std::pair<std::string, std::string>> properties;  // name, value, in stored order
  std::string body;                                             // the stored object's bytes, unscrambled
};

class PackagingControl {
 public:
  // The folder temporary files are made in; null restores the default (the
  // test's private folder while fixed roots are moved, else the system's).
  virtual void SetTempFolder(const wchar_t* folder) = 0;
  virtual std::wstring TempFolder() = 0;
  // Reads a container file; false when it is missing or not a container.
  // Its "cNP_QB_INFO" value is a record in the framework's serialized form
  // (testbed/velda/framework/record_bytes.h), which root slot 34
  // (RecordDeserialize) rebuilds.
  virtual bool ReadContainer(const std::wstring& path, StoredContainer* out) = 0;
  // The Win32 code page the framework's narrow code page -12 converts to
  // (932 or 65001 for multi-byte texts); 0 restores the ANSI code page, as
  // Control::Reset does.
  virtual void SetNarrowCodePage(uint32_t codePage) = 0;

 protected:
  ~PackagingControl() = default;
};

}  // namespace velda::testbed
