// The product's GNX store of persistent confirmed ask-user objects (the APS
// objects): the store's manager interface reached through the product's
// remote service locator, the record it fills for one object, and the
// 16-byte object id it hands out and takes back.
//
// Choices made here once, where the product leaves them open: slot 3 fills a
// vector of ids the caller made; slot 4 fills an ApsObjectInfo the caller
// constructed; slot 5 appends the body bytes from the start offset to a
// vector the caller made (it may append fewer than asked, none at or past
// the end). Vectors the caller makes without an allocator live on the
// process heap, so either side may grow or free them.
//
// Threading: the product may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ruk/basic_string.h"
#include "ruk/interfaces.h"
#include "ruk/vector.h"

namespace gnx {

// Opaque: the store's own id of one object.
struct ApsObjectId {
  uint8_t bytes[16];
};
static_assert(sizeof(ApsObjectId) == 16, "the store's layout");

// What the store tells of one object. Created empty by the caller.
struct ApsObjectInfo {
  uint8_t m_digest[16] = {};
  ruk::string16_t m_filePath;
  uint64_t m_fileSize = 0;
  uint64_t m_addTime = 0;  // FILETIME: 100-ns units since 1601-01-01 UTC
};
static_assert(offsetof(ApsObjectInfo, m_filePath) == 16, "the store's layout");
static_assert(offsetof(ApsObjectInfo, m_fileSize) == 48, "the store's layout");
static_assert(offsetof(ApsObjectInfo, m_addTime) == 56, "the store's layout");
static_assert(sizeof(ApsObjectInfo) == 64, "the store's layout");

// GetService(IID, 0) of the product's remote service locator.
struct IPersistentConfirmedAskUserObjectManager : ruk::IObject {
  static constexpr ruk::iid_t IID = 0x8B8B729Bu;
  // slot 3: every object's id, in the store's order.
  virtual ruk::result_t GetObjectIds(ruk::vector_t<ApsObjectId>& ids) = 0;
  // slot 4: one object's description; 0x8000004C when the store has no such object.
  virtual ruk::result_t GetObjectInfo(const ApsObjectId& id, ApsObjectInfo& info) = 0;
  // slot 5: at most `size` bytes of the body from `start`, appended to `bytes`.
  virtual ruk::result_t GetObjectBodyChunk(const ApsObjectId& id, uint64_t start, uint32_t size,
                                           ruk::vector_t<uint8_t>& bytes) = 0;

 protected:
  ~IPersistentConfirmedAskUserObjectManager() = default;
};

}  // namespace gnx
