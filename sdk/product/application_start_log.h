// The product's application start log as the product's remote service
// locator hands it out: one start record per application (executable
// module) that has started on the computer, read by the record's 64-bit id.
//
// AppStartRecord is the product's layout; the connector constructs an empty
// one, the log fills it, and its own destructor frees what the log put in
// (the strings and the category vector return their blocks to their
// allocators). The slots of the id list (3 and 4) are not used here and are
// declared as reserved so the numbering stays exact.
//
// Threading: the log may be called from any thread; a record belongs to the
// thread that constructed it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ruk/basic_string.h"
#include "ruk/interfaces.h"
#include "ruk/vector.h"

namespace app_ctrl {

// GetService(IApplicationStartLog::IID, kSidApplicationStartLog).
constexpr uint32_t kSidApplicationStartLog = 0x47409FACu;

// One custom category of an application.
struct AppStartCategory {
  uint32_t type = 0;
  ruk::string16_t id;  // the category id as GUID text
};
static_assert(sizeof(AppStartCategory) == 36, "a category entry is 36 bytes");

struct AppStartRecord {
  uint64_t recordId = 0;
  ruk::string16_t fileName;
  ruk::string16_t filePath;
  uint8_t value72[16] = {};
  ruk::string16_t text88;
  ruk::string16_t fileVersion;
  ruk::string16_t fileHashMd5;  // 32 hexadecimal characters
  ruk::string16_t productName;
  uint8_t value216[16] = {};
  ruk::string16_t text232;
  ruk::string16_t productVersion;
  ruk::string16_t organizationName;
  uint64_t firstStartTime = 0;  // FILETIME: 100-ns ticks since 1601-01-01 UTC
  uint64_t value336 = 0;
  uint64_t value344 = 0;
  ruk::string16_t makerCategoryId;  // GUID text
  int32_t fallbackTrustGroup = -1;
  int32_t trustGroup = -1;
  uint64_t categoriesTime = 0;  // FILETIME
  uint64_t customCategoryCounter = 0;
  ruk::vector_t<AppStartCategory> customCategories;
};
static_assert(offsetof(AppStartRecord, fileName) == 8, "the product's layout");
static_assert(offsetof(AppStartRecord, firstStartTime) == 328, "the product's layout");
static_assert(offsetof(AppStartRecord, value344) == 344, "the product's layout");
static_assert(offsetof(AppStartRecord, makerCategoryId) == 352, "the product's layout");
static_assert(offsetof(AppStartRecord, customCategories) == 408, "the product's layout");
static_assert(sizeof(AppStartRecord) == 424, "the product's layout");

struct IApplicationStartLog : ruk::IObject {
  static constexpr ruk::iid_t IID = 0x37F1BA30u;
  // slot 3: the number of records.
  virtual ruk::result_t GetRecordCount(uint64_t* count) = 0;
  // slot 4: the ids of at most `count` records from position `start`, in
  // the log's order, appended to `ids`.
  virtual ruk::result_t GetRecordIds(int64_t start, int64_t count, ruk::vector_t<uint64_t>* ids) = 0;
  // slot 5: fills `record` with the start record of `id`; negative when the
  // log holds none.
  virtual ruk::result_t GetStartRecord(uint64_t id, AppStartRecord* record) = 0;

 protected:
  ~IApplicationStartLog() = default;
};

}  // namespace app_ctrl
