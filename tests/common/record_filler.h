// Records filled and compared through their descriptors alone, so a test can
// take any record type the framework knows by its serid: every field gets a
// value unlike its default (held records and vectors two levels deep), and
// two records are compared in the fields that the converter takes in both
// directions under the same flags.
#pragma once

#include <cstdint>
#include <string>

#include "common/converter.h"
#include "common/records/device_records.h"
#include "common/records/message_records.h"
#include "common/records/notification_records.h"
#include "common/records/product_settings_records.h"
#include "common/records/profile_records.h"
#include "common/records/serializable.h"
#include "common/records/task_records.h"
#include "common/records/threat_records.h"

namespace qvr::test {

// Every product record type with a field table; a new one is one more line.
inline constexpr uint32_t kProductRecordTypes[] = {
    // task, policy and profile records
    cPolicySettings::eSerId,
    cTaskSettings::eSerId,
    cTaskSchedule::eSerId,
    cTaskRunAs::eSerId,
    cEnabledStrItem::eSerId,
    cTaskSleepingAppItem::eSerId,
    cTaskSleepingMode::eSerId,
    cTYUnsupportedField::eSerId,
    cTYUnsupportedFields::eSerId,
    cCfg::eSerId,
    cCfgEx::eSerId,
    cProfileBase::eSerId,
    cProfile::eSerId,
    cProfileExList::eSerId,
    cProfileEx::eSerId,
    cTaskReportDsc::eSerId,
    cLocalMobileSettings::eSerId,
    // product settings and statistics records
    cBLSettings::eSerId,
    cProxySettings::eSerId,
    cProxySettings_TRV::eSerId,
    cBLReportSettings::eSerId,
    cBLSupportCustomLink::eSerId,
    cBLSupportCustomizationLinks::eSerId,
    cBLSupportCustomization::eSerId,
    cTaskStatistics::eSerId,
    cNDSPerformance::eSerId,
    cNDSStatistics::eSerId,
    cBLState::eSerId,
    cNewVersion::eSerId,
    cBLStatisticsBlock::eSerId,
    cBLStatistics::eSerId,
    0xF1A00,  // the protection record's extra part, declared by the simulated product alone
    cTaskHeader::eSerId,
    cScanSettings::eSerId,
    cProtectionSettings::eSerId,
    // notification records
    cBLNotifySettingsSet_TRV::eSerId,
    cBLNotifySettingsPerId_TRV::eSerId,
    cBLNotifySettingsPerSeverity_TRV::eSerId,
    cBLNotifySettingsPerComponent_TRV::eSerId,
    cBLNotifySettings_TRV_Preset::eSerId,
    cBLNotifySettings_TRV::eSerId,
    cBLNotifySettings_TRH::eSerId,
    // threat, scan, device and message records
    cThreatStatistics::eSerId,
    cObjectInfo::eSerId,
    cDetectObjectInfo::eSerId,
    cInfectedObjectInfo::eSerId,
    cQBObject::eSerId,
    cObjectPathMask::eSerId,
    cScanObject::eSerId,
    cQBScanRequest::eSerId,
    cResolveThreatInfoToTextFile::eSerId,
    cDcDeviceInfo::eSerId,
    cDcDeviceInfoRequest::eSerId,
    cVulnerabilityInfoIDs::eSerId,
    cSerString::eSerId,
    cTyLastConnect::eSerId,
    cConnectorRecord::eSerId,
    cMsgParams::eSerId,
    cGuiErrorInfo::eSerId,
    cLocalizedGuiErrorInfo::eSerId,
};

// Fills every field of record (of type serid) with values made from seed.
void FillRecord(cSerializable* record, uint32_t serid, uint32_t& seed, uint32_t depth = 0);

// The path of the first field, converted both ways under flags, in which
// the two records differ; empty when none does. Left out by rule: fields the
// filter excludes, fields without a name, texts kept in the record itself
// (types 9 and 0xA, which reading refuses) and the child list of a profile
// named "Product" without flag 0x8.
std::string DifferenceOf(const cSerializable* expected, const cSerializable* actual, uint32_t serid, uint32_t flags);

// Deletes from a tree that record of type serid was written into, under the
// context's flags, the values of its texts kept in the record itself (types
// 9 and 0xA): reading refuses them, so a round trip leaves them out.
void RemoveRefusedTexts(ZQParams& level, cSerializable* record, uint32_t serid);

}  // namespace qvr::test
