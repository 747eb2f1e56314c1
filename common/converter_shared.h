// What the converter's two directions share and its callers never need: the
// serids by which the converter recognises product records, the names of the
// policy wrapper, the framework's layout of a record vector, and small tests
// on names and records. Constants and pure functions only: any thread.
#pragma once

#include <cstdint>

#include "common/records/product_settings_records.h"
#include "common/records/profile_records.h"
#include "common/records/serializable.h"
#include "common/records/task_records.h"

namespace qvr::converter {

constexpr uint32_t kSerIdPolicySettings = cPolicySettings::eSerId;
constexpr uint32_t kSerIdTaskSettings = cTaskSettings::eSerId;
constexpr uint32_t kSerIdCfg = cCfg::eSerId;
constexpr uint32_t kSerIdProfileBase = cProfileBase::eSerId;
constexpr uint32_t kSerIdProfile = cProfile::eSerId;
constexpr uint32_t kSerIdProfileEx = cProfileEx::eSerId;
constexpr uint32_t kSerIdProfileExList = cProfileExList::eSerId;
constexpr uint32_t kSerIdBLSettings = cBLSettings::eSerId;
// Product types the converter treats apart but whose records it never
// declares: it knows them by serid alone.
constexpr uint32_t kSerIdValueElement = 0x400;
constexpr uint32_t kSerIdFwAppRule = 0xEE5D1400;
constexpr uint32_t kSerIdScanObjectsRecord = 0xBF7E5000;

constexpr wchar_t kWrapperValue[] = L"ZQPRSS_Val";
constexpr wchar_t kWrapperMandatory[] = L"ZQPRSS_Mnd";
constexpr wchar_t kWrapperLocked[] = L"ZQPRSS_ValLck";

inline bool HasText(const char* name) { return name != nullptr && name[0] != '\0'; }

inline bool IsBased(const cSerializable* record, uint32_t serid) {
  return record != nullptr && record->IsBasedOn(serid);
}

inline const cPolicySettings* AsPolicy(const cSerializable* record) {
  return IsBased(record, kSerIdPolicySettings) ? static_cast<const cPolicySettings*>(record) : nullptr;
}

// The memory of a record vector as the framework lays it out.
struct VectorChunk {
  char* data;
  uint32_t used;
  uint32_t allocated;
};

inline VectorChunk& ChunkOf(cSerializable* record, uint32_t offset) {
  return *reinterpret_cast<VectorChunk*>(reinterpret_cast<char*>(record) + offset);
}

}  // namespace qvr::converter
