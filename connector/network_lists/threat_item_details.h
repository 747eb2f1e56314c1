// The item details of the threat lists "Quarantine", "Backup" and "TIF":
// the object status of a threat record, the agent's item status of it, the
// file title of an object name, and the item Params built from a threat
// record with the quarantine object's size, sent time and user name.
//
// Threading: the agent thread that asks for the item; no state.
#pragma once

#include <cstdint>
#include <string>

#include "common/records/threat_records.h"
#include "sdk/agent/zqpar.h"

// 10, 15 and 31 are refined by the detection and object types; every other
// status is kept.
uint32_t GetThreatObjectStatus(const cInfectedObjectInfo& record);
// The agent's "iObjStatus" of an object status.
int32_t ObjectStatusToItemStatus(uint32_t objectStatus);

namespace threat_details {

// The part of the name after its last "\" or "/"; the whole name without either.
std::wstring FileTitle(const std::wstring& objectName);

// What the quarantine object adds to a threat's details.
struct QuarantineFacts {
  uint64_t size = 0;
  int32_t sentTime = 0;
  std::wstring userName;
};

// The ten values of a threat item (eleven with "SentToZQDate" when
// `withSentTime`) appended to `params` in their order.
void FillThreatItemParams(ZQPAR::Params* params, const wchar_t* itemId, const cInfectedObjectInfo& record,
                          const QuarantineFacts& facts, bool withSentTime);

}  // namespace threat_details
