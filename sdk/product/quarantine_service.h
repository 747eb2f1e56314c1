// The product's quarantine service ("quarantine", handed out by the Task
// Manager): the objects the product keeps in its quarantine and backup
// storage, opened by their 64-bit storage id (m_qwQBObjectId of the threat
// records).
//
// Slot 3 is the product's; slots 0 to 2 are declared reserved so the
// numbering stays exact. An opened storage entry is a storage IO
// (sdk/velda/io.h): its IO slots read the stored object's bytes, its size is
// theirs, and its stored property "cNP_QB_FULLNAME" holds the object's
// original full name as NUL-terminated UTF-16. The entry is the caller's to
// close.
//
// Threading: the product may be called from any thread.
#pragma once

#include <cstdint>

#include "sdk/velda/object.h"

class cSerializable;

namespace product {

class IQuarantineService : public velda::IObject {
 public:
  virtual velda::result_t QuarantineReserved0() = 0;  // 0
  virtual velda::result_t QuarantineReserved1() = 0;  // 1
  virtual velda::result_t QuarantineReserved2() = 0;  // 2
  // 3: opens the stored object `qbObjectId`; *outEntry (optional) gets its
  // storage entry, *outRecord (optional, a cQBObject) its description.
  // Negative when the storage holds no such object.
  virtual velda::result_t OpenObject(velda::IObject** outEntry, uint64_t qbObjectId, uint32_t reserved,
                                     cSerializable* outRecord) = 0;

 protected:
  ~IQuarantineService() = default;
};

}  // namespace product
