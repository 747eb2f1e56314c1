/*
 * Computes the values shown for a threat item and writes them into a parameter set. A record's
 * status passes through two mappings: first the ambiguous codes are settled from its detection and
 * object types, then the outcome is translated into the agent's item status. The functions keep no
 * state, and the caller owns the parameter set.
 */
#include "connector/network_lists/threat_item_details.h"

#include "connector/events/list_params.h"

uint32_t GetThreatObjectStatus(const cInfectedObjectInfo& record) {
  const uint32_t s = record.m_nObjectStatus;
  if (s != 10 && s != 15 && s != 31) return s;
  const uint32_t t = record.m_nObjectType;
  // With status 10 and detection type 1, object type 3 gives 2, which becomes item status 1;
  // object type 6 gives 4, which becomes 3. Object types 51 and 80 give 2 for any detection type.
  if ((record.m_nDetectType == 1 && t != 6) || t == 51 || t == 80) return 2;
  return 4;
}

// Codes without a case give 0, among them 15 and 31 when they arrive unrefined.
int32_t ObjectStatusToItemStatus(uint32_t objectStatus) {
  switch (objectStatus) {
    case 1:
      return 7;
    case 2:
    case 10:
      return 1;
    case 4:
      return 3;
    case 9:
    case 28:
      return 6;
    case 11:
    case 23:
      return 9;
    case 29:
      return 4;
    case 36:
      return 5;
    default:
      return 0;
  }
}

namespace threat_details {

// L"C:\\dir\\a.txt" gives "a.txt"; a name that ends in a separator gives an empty title.
std::wstring FileTitle(const std::wstring& objectName) {
  const size_t last = objectName.find_last_of(L"\\/");
  return last == std::wstring::npos ? objectName : objectName.substr(last + 1);
}

void FillThreatItemParams(ZQPAR::Params* params, const wchar_t* itemId, const cInfectedObjectInfo& record,
                          const QuarantineFacts& facts, bool withSentTime) {
  const std::wstring name = record.m_strObjectName.c_str();
  list_params::AddString(params, L"ListItemId", itemId);
  list_params::AddString(params, L"szFileTitle", FileTitle(name));
  list_params::AddInt(params, L"iObjStatus", ObjectStatusToItemStatus(GetThreatObjectStatus(record)));
  list_params::AddDateTime(params, L"Q&B: StoreTime", record.m_tmStoreTime);
  list_params::AddString(params, L"VirusName", record.m_strDetectName.c_str());
  // The low 32 bits of the size are sent: 0x100000005 goes out as 5.
  list_params::AddInt(params, L"Q&B: ObjSize", static_cast<long>(static_cast<int32_t>(facts.size & 0xFFFFFFFFu)));
  list_params::AddString(params, L"szRestorePath", name);
  list_params::AddString(params, L"szUser", facts.userName);
  list_params::AddString(params, L"szDescription", L"");
  list_params::AddDateTime(params, L"Q&B: sz_LastCheckBaseDate", record.m_tmLastCheckBaseDate);
  if (withSentTime) list_params::AddDateTime(params, L"SentToZQDate", facts.sentTime);
}

}  // namespace threat_details
