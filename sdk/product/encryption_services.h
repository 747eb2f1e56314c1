// The product's encryption services as its remote service locator hands them
// out (GetService(id, 0)): the full-disk encryption service provider (status
// of the computer and of each disk, the disk accounts), the full-disk
// encryption info provider (escrow data, marked as handed over, and its
// acknowledgement), the file-level encryption facade (status of the computer
// and of a removable drive) and the file-level encryption errors storage;
// and the recovery-data serializer of the platform service locator. With the
// records they exchange, in the product's layout.
//
// A device id is a NUL-terminated wide text. Slots no caller uses are
// declared reserved so the numbering stays exact. The caller constructs a
// record (every field empty or 0), hands its address over, and the product
// fills it; the record's destructor frees what the product put in.
//
// Threading: the product may be called from any thread; a record belongs to
// the thread that constructed it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ruk/basic_string.h"
#include "ruk/interfaces.h"
#include "ruk/vector.h"

namespace data_protection::facade {

// The state of one disk or removable drive. Status and mode are the
// product's numbering; the time counts 100-ns intervals since 1582-10-15.
struct FdeDiskStatus {
  ruk::string16_t text;  // not read by the connector
  int32_t status = 0;
  int32_t mode = 0;
  uint64_t time = 0;
};
static_assert(sizeof(FdeDiskStatus) == 48, "the product's layout");
static_assert(offsetof(FdeDiskStatus, status) == 32, "the product's layout");
static_assert(offsetof(FdeDiskStatus, time) == 40, "the product's layout");

// One account known to the disk encryption. Times are FILETIME values.
struct FdeAccountInfo {
  ruk::string16_t winAccountName;
  ruk::string16_t userName;
  ruk::vector_t<uint8_t> sid;  // a binary SID; may be empty
  ruk::string16_t text80;      // not read by the connector
  uint8_t inactive = 0;
  uint8_t forceChangePassword = 0;
  ruk::vector_t<uint8_t> password;
  ruk::string16_t description;
  uint64_t creationTime = 0;
  uint64_t passwordChangeTime = 0;
  uint32_t passwordSource = 0;
};
static_assert(sizeof(FdeAccountInfo) == 192, "the product's layout");
static_assert(offsetof(FdeAccountInfo, sid) == 64, "the product's layout");
static_assert(offsetof(FdeAccountInfo, inactive) == 112, "the product's layout");
static_assert(offsetof(FdeAccountInfo, password) == 116, "the product's layout");
static_assert(offsetof(FdeAccountInfo, description) == 132, "the product's layout");
static_assert(offsetof(FdeAccountInfo, creationTime) == 168, "the product's layout");
static_assert(offsetof(FdeAccountInfo, passwordSource) == 184, "the product's layout");

// One encrypted disk's key with what its recovery needs.
struct FdeDiskInfo {
  ruk::string16_t deviceId;
  uint8_t value32[16] = {};  // passed on into the recovery data
  ruk::vector_t<uint8_t> key;
  ruk::vector_t<uint8_t> additionalData;
  uint8_t deviceType = 0;
  ruk::string16_t serialNumber;
  ruk::string16_t deviceName;
  uint64_t keyTime = 0;  // FILETIME
};
static_assert(sizeof(FdeDiskInfo) == 160, "the product's layout");
static_assert(offsetof(FdeDiskInfo, key) == 48, "the product's layout");
static_assert(offsetof(FdeDiskInfo, deviceType) == 80, "the product's layout");
static_assert(offsetof(FdeDiskInfo, serialNumber) == 84, "the product's layout");
static_assert(offsetof(FdeDiskInfo, deviceName) == 116, "the product's layout");
static_assert(offsetof(FdeDiskInfo, keyTime) == 152, "the product's layout");

// The escrow data of one request.
struct FdeEncryptionInfo {
  uint64_t leading = 0;  // neither set nor read by the connector
  uint8_t version[16] = {};
  uint8_t disksValid = 0;
  ruk::vector_t<FdeDiskInfo> disks;
  uint8_t accountsValid = 0;
  ruk::vector_t<FdeAccountInfo> accounts;
};
static_assert(sizeof(FdeEncryptionInfo) == 64, "the product's layout");
static_assert(offsetof(FdeEncryptionInfo, disksValid) == 24, "the product's layout");
static_assert(offsetof(FdeEncryptionInfo, disks) == 28, "the product's layout");
static_assert(offsetof(FdeEncryptionInfo, accountsValid) == 44, "the product's layout");
static_assert(offsetof(FdeEncryptionInfo, accounts) == 48, "the product's layout");

// What the recovery-data serializer takes from one disk record.
struct FdeRecoveryData {
  ruk::vector_t<uint8_t> additionalData;
  uint8_t value32[16] = {};
  uint8_t deviceType = 0;
  ruk::string16_t deviceName;
  ruk::vector_t<uint8_t> key;
  uint64_t keyTime = 0;
};
static_assert(sizeof(FdeRecoveryData) == 96, "the product's layout");
static_assert(offsetof(FdeRecoveryData, value32) == 16, "the product's layout");
static_assert(offsetof(FdeRecoveryData, deviceType) == 32, "the product's layout");
static_assert(offsetof(FdeRecoveryData, deviceName) == 36, "the product's layout");
static_assert(offsetof(FdeRecoveryData, key) == 68, "the product's layout");
static_assert(offsetof(FdeRecoveryData, keyTime) == 88, "the product's layout");

struct IFdeServiceProvider : ruk::IObject {
  static constexpr ruk::iid_t IID = 0xE72EA798u;
  virtual ruk::result_t Reserved3() = 0;
  // slot 4: appends the current accounts.
  virtual ruk::result_t GetAccounts(ruk::vector_t<FdeAccountInfo>* accounts) = 0;
  // slot 5: the state of one device.
  virtual ruk::result_t GetDiskStatus(const wchar_t* deviceId, FdeDiskStatus* status) = 0;
  // slot 6: the status of the computer.
  virtual ruk::result_t GetEncryptionStatus(int32_t* status) = 0;
  // slot 7: 0 when encryption is available on the device.
  virtual ruk::result_t GetEncryptionAvailable(const wchar_t* deviceId, int32_t* code) = 0;
  virtual ruk::result_t Reserved8() = 0;
  // slot 9: 0 when the hard disk is bootable.
  virtual ruk::result_t GetHddBootable(const wchar_t* deviceId, int32_t* value) = 0;

 protected:
  ~IFdeServiceProvider() = default;
};

struct IFdeInfoProvider : ruk::IObject {
  static constexpr ruk::iid_t IID = 0x8778F783u;
  // slot 3: fills the escrow data and marks its version as handed over.
  virtual ruk::result_t GetEncryptionInfoAndMarkAsSentToYV(FdeEncryptionInfo* info) = 0;
  // slots 4 and 5: the delivery of this request id was accepted, failed.
  virtual ruk::result_t OnEncyptionInfoAccepted(const uint8_t* requestId) = 0;
  virtual ruk::result_t OnEncyptionInfoFailed(const uint8_t* requestId) = 0;

 protected:
  ~IFdeInfoProvider() = default;
};

}  // namespace data_protection::facade

// The recovery-data serializer: GetService(kIidRecoveryDataSerializer, 0) on
// the platform service locator.
constexpr uint32_t kIidRecoveryDataSerializer = 0x2003D028u;

struct IRecoveryDataSerializer : ruk::IObject {
  static constexpr ruk::iid_t IID = kIidRecoveryDataSerializer;
  virtual ruk::result_t Reserved3() = 0;
  virtual ruk::result_t Reserved4() = 0;
  // slot 5: appends the serialized form of the list to `bytes`.
  virtual ruk::result_t Serialize(const ruk::vector_t<data_protection::facade::FdeRecoveryData>& data,
                                  ruk::vector_t<uint8_t>& bytes) = 0;

 protected:
  ~IRecoveryDataSerializer() = default;
};

struct IFileEncryptionFacade : ruk::IObject {
  static constexpr ruk::iid_t IID = 0x70313387u;
  // slot 3: the file-level status of the computer.
  virtual ruk::result_t GetEncryptionStatus(int32_t* status) = 0;
  // slot 4: the state of one removable drive (the same record as a disk's).
  virtual ruk::result_t GetRemovableStatus(const wchar_t* deviceId, data_protection::facade::FdeDiskStatus* status) = 0;

 protected:
  ~IFileEncryptionFacade() = default;
};

namespace FileEncryption {

// One error of the storage. The time counts 100-ns intervals since
// 1582-10-15; an error whose hold-back text is not empty is not shown yet.
struct EncryptionError {
  ruk::string16_t id;
  uint64_t time = 0;
  uint32_t value40 = 0;
  uint32_t value44 = 0;
  int32_t actionType = 0;
  ruk::string16_t location;
  ruk::string16_t holdBack;
  int32_t errorType = 0;
  ruk::string16_t description;
  ruk::string16_t ruleDescription;
};
static_assert(sizeof(EncryptionError) == 184, "the product's layout");
static_assert(offsetof(EncryptionError, actionType) == 48, "the product's layout");
static_assert(offsetof(EncryptionError, holdBack) == 84, "the product's layout");
static_assert(offsetof(EncryptionError, errorType) == 116, "the product's layout");
static_assert(offsetof(EncryptionError, ruleDescription) == 152, "the product's layout");

struct IEncryptionErrorsStorage : ruk::IObject {
  static constexpr ruk::iid_t IID = 0x1F6D945Fu;
  // slot 3: appends the ids of a page of errors.
  virtual ruk::result_t GetErrorIds(int64_t start, int64_t count, ruk::vector_t<ruk::string16_t>* ids) = 0;
  // slot 4: one error by id.
  virtual ruk::result_t GetError(const ruk::string16_t& id, EncryptionError* error) = 0;

 protected:
  ~IEncryptionErrorsStorage() = default;
};

}  // namespace FileEncryption
