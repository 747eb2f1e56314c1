// The "Vulnerability" network list's item Params and list changes: one
// stored vulnerability of the product's "VulnerabilityStorage" turned into
// the agent's item values (with the other vendor's patches or the Windows
// Update description of a Microsoft vulnerability), and the three senders of
// the product's vulnerability notices.
//
// Threading: fillParamsForVulnerability on the agent thread that asks for
// the item; the senders on the thread that delivers the product's message.
// No state. The senders let the agent's errors pass to the caller.
#pragma once

#include <cstdint>
#include <vector>

#include "common/records/rec_string.h"
#include "common/records/vulnerability_records.h"
#include "sdk/agent/zqconn.h"
#include "sdk/agent/zqpar.h"

namespace link_services {
class ProductServices;
}

namespace va_helpers {

// Framework date-time (10-ns units since 0001-01-01) as seconds since
// 1970: 0 stays 0, a time before 1970 gives 0x7FFFFFFF.
int32_t FrameworkTimeToUnix(uint64_t value);

// The item values of the vulnerability `id` read from the storage, which is
// given back after the read; every failure is traced and leaves `params` as
// it was.
void fillParamsForVulnerability(link_services::ProductServices* link, ZQPAR::Params* params, const wchar_t* id);
// The item values of one stored vulnerability, in their order.
void fillParamsFromVulnerabilityInfo(ZQPAR::Params* params, const cVulnerabilityInfo& info);
// "Patches": the source's patches in ascending version order.
void fillParamsForIsv(ZQPAR::Params* params, const cVulnerabilitySource& source);
// True when the start of a's version range orders before b's ("%u.%u.%u.%u",
// numbers that do not read are 0).
bool ComparePatchVersions(const cPatchInfo& a, const cPatchInfo& b);
// A new array value of the texts as string values; the caller owns it.
ZQPAR::ArrayValue* StringVectorToArrayValue(const cVector<cRecString>& texts);
// A new Params {"ListName": "Vulnerability", "ListItemId": id}.
void fillVulnerabilityItemParams(ZQPAR::Params** params, const cRecString& id);

// `detection` is the notice's current cVulnerabilityInfo, read in place:
// the added event carries its detection time.
void notifyVulnerabilityAdded(ZQCONN::Notifier* notifier, const void* detection, const cRecString& itemText);
void notifyVulnerabilityModified(ZQCONN::Notifier* notifier, const void* detection, const cRecString& itemText,
                                 const ZQCONN::TimePair& time);
void notifyVulnerabilityDeleted(ZQCONN::Notifier* notifier, const void* detection, const cRecString& itemText,
                                const ZQCONN::TimePair& time);

}  // namespace va_helpers
