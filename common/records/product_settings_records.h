// The product-wide records the connector reads and writes whole: the
// product's settings (cBLSettings, with its report, support-customization,
// proxy and notification settings), the product's statistics (cBLStatistics,
// with its state and new-version parts), the anti-virus server's statistics
// (cNDSPerformance, cNDSStatistics) and the proxy settings of the updater
// (cProxySettings) and of the product (cProxySettings_TRV).
//
// Fields are in the product's order and widths; fields the connector does
// not use by itself are carried under positional names (fieldN after the
// field's place in its level, wordsN for a run of words starting there).
// The product's descriptors name them at run time.
//
// Records are plain values owned by one thread at a time.
#pragma once

#include <cstdint>

#include "common/records/notification_records.h"
#include "common/records/rec_string.h"
#include "common/records/rec_vector.h"
#include "common/records/serializable.h"
#include "common/records/task_records.h"

// The statistics part every statistics record starts with; no record is of
// this type alone.
class cTaskStatistics : public cSerializable {
  SER_RECORD(cTaskStatistics, 0x160200, cSerializable);
  uint32_t field1 = 0;
  uint32_t field2 = 0;
  int32_t field3 = -1;
  int32_t field4 = -1;
};
SER_SIZE(cTaskStatistics, 24);

class cNDSPerformance : public cTaskStatistics {
  SER_RECORD(cNDSPerformance, 0xF6100, cTaskStatistics, cTaskStatistics);
  uint32_t words5[4] = {0, 2, 0, 0};
};
SER_SIZE(cNDSPerformance, 40);

// The product's bases information (serid 0x220500), kept under the
// product's "Data" registry key: the bases date (seconds since 1970), which
// the application properties report as the last update, and the number of
// records.
class cBasesInfo : public cSerializable {
  SER_RECORD(cBasesInfo, 0x220500u, cSerializable);
  uint32_t basesDate = 0;
  uint32_t recordCount = 0;
};
SER_SIZE(cBasesInfo, 16);

// The third argument of Assign asks a source of this type to add its three
// counters to this record's (wrapping at 32 bits) instead of replacing it;
// from other types it is passed on as the check-only flag.
class cNDSStatistics : public cNDSPerformance {
  SER_RECORD_COMMON(cNDSStatistics, 0xF6000, cNDSPerformance)
  int32_t Assign(const cSerializable* source, bool exactOnly, bool accumulate) override;

  // Its own thirteen words, numbered from 1 in this level.
  // stat1 and stat2: the bases date, low and high halves (the application
  // properties report the low half); stat5: the number of base records.
  uint32_t stat1 = 0;
  uint32_t stat2 = 0;
  int32_t stat3 = -1;
  int32_t stat4 = -1;
  uint32_t stat5 = 0;
  uint32_t counters[3] = {};
  int32_t stats9[5] = {-1, -1, -1, -1, -1};
};
SER_SIZE(cNDSStatistics, 92);

class cBLState : public cSerializable {
  SER_RECORD(cBLState, 0x229100, cSerializable);
  uint32_t words[5] = {};
};
SER_SIZE(cBLState, 28);

class cNewVersion : public cSerializable {
  SER_RECORD(cNewVersion, 0xFBB0100, cSerializable);
  uint32_t field1 = 0;  // the product fills it
  cRecString texts2[4];
  uint32_t field6 = 0;  // the product fills it
  cRecString field7;
};
SER_SIZE(cNewVersion, 76);

// The type of the two 20-byte blocks of the product's statistics. The
// product defines it; the connector only carries it with its defaults, under
// a serid of its choosing that no product record uses.
class cBLStatisticsBlock : public cSerializable {
  SER_RECORD(cBLStatisticsBlock, 0x229400, cSerializable);
  uint32_t words[3] = {};
};
SER_SIZE(cBLStatisticsBlock, 20);

class cBLStatistics : public cTaskStatistics {
  SER_RECORD(cBLStatistics, 0x220200, cTaskStatistics, cTaskStatistics);
  // 160 zero entries in field 6, appended one by one; an entry that cannot
  // be appended is skipped.
  cBLStatistics();
  cBLStatistics(const cBLStatistics&) = default;
  cBLStatistics& operator=(const cBLStatistics&) = default;

  cBLState state;
  cVector<unsigned int> field6;
  uint32_t field7 = 0;
  cBLStatisticsBlock field8;
  cBLStatisticsBlock field9;
  uint32_t words10[7] = {0, 0, 1, 1, 0, 0, 0};
  cRecString field11;
  int32_t field12 = -1;
  uint32_t field13 = 0;
  cRecString field14;
  cVector<cRecString> field15;
  cVector<cRecString> field16;
  cNewVersion field17;
  cNewVersion field18;
  uint32_t words19[2] = {};
  uint32_t field20 = 0;  // the product fills it
  uint32_t words21[2] = {};
  // The installed fixes, their names separated by "." (the application
  // properties list them).
  cRecString installedFixes;
  int32_t field23 = -1;
  uint32_t field24 = 1;
  uint32_t field25 = 0;
  uint32_t words26[2] = {0, 2};
};
SER_SIZE(cBLStatistics, 396);

// The eight words have no defaults of their own: the product's settings give
// them theirs.
class cBLReportSettings : public cPolicySettings {
  SER_RECORD(cBLReportSettings, 0x229200, cPolicySettings, cPolicySettings);
  cBLReportSettings() = default;
  cBLReportSettings(uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5, uint32_t w6, uint32_t w7,
                    uint32_t w8)
      : words{w1, w2, w3, w4, w5, w6, w7, w8} {}

  uint32_t words[8] = {};
};
SER_SIZE(cBLReportSettings, 72);

class cBLSupportCustomLink : public cSerializable {
  SER_RECORD(cBLSupportCustomLink, 0x228D00, cSerializable);
  cBLSupportCustomLink() = default;
  SER_VECTOR_ELEMENT(cBLSupportCustomLink);

  cRecString texts[3];
};
SER_SIZE(cBLSupportCustomLink, 44);

class cBLSupportCustomizationLinks : public cSerializable {
  SER_RECORD(cBLSupportCustomizationLinks, 0x229300, cSerializable);
  cBLSupportCustomLink link1;
  cBLSupportCustomLink link2;
};
SER_SIZE(cBLSupportCustomizationLinks, 96);

class cBLSupportCustomization : public cPolicySettings {
  SER_RECORD(cBLSupportCustomization, 0x228E00, cPolicySettings, cPolicySettings);
  uint32_t field3 = 0;
  cRecString field4;
  cBLSupportCustomizationLinks links;
  cVector<cBLSupportCustomLink> field6;
};
SER_SIZE(cBLSupportCustomization, 164);

// The fields of both proxy settings records. The records are built from all
// eight values; the product's factory builds them with zeros and empty texts.
struct ProxySettingsFields {
  ProxySettingsFields() = default;
  ProxySettingsFields(uint32_t w1, uint32_t w2, uint32_t w3, const cRecString& t4, uint16_t portValue,
                      const cRecString& t6, const cRecString& t7, uint32_t w8)
      : field1(w1), field2(w2), field3(w3), field4(t4), port(portValue), field6(t6), field7(t7), field8(w8) {}

  uint32_t field1 = 0;
  uint32_t field2 = 0;
  uint32_t field3 = 0;
  cRecString field4;
  uint16_t port = 0;
  cRecString field6;
  cRecString field7;
  uint32_t field8 = 0;
};
static_assert(sizeof(ProxySettingsFields) == 56, "the proxy settings' own fields");

#define QVR_PROXY_SETTINGS_CONSTRUCTORS(Self)                                                                 \
  Self() = default;                                                                                           \
  Self(uint32_t w1, uint32_t w2, uint32_t w3, const cRecString& t4, uint16_t portValue, const cRecString& t6, \
       const cRecString& t7, uint32_t w8)                                                                     \
      : ProxySettingsFields(w1, w2, w3, t4, portValue, t6, t7, w8) {}

class cProxySettings : public cSerializable, public ProxySettingsFields {
  SER_RECORD(cProxySettings, 0x5DC60100, cSerializable);
  QVR_PROXY_SETTINGS_CONSTRUCTORS(cProxySettings)
};
SER_SIZE(cProxySettings, 64);

class cProxySettings_TRV : public cPolicySettings, public ProxySettingsFields {
  SER_RECORD(cProxySettings_TRV, 0x22BC00, cPolicySettings, cPolicySettings);
  QVR_PROXY_SETTINGS_CONSTRUCTORS(cProxySettings_TRV)
};
SER_SIZE(cProxySettings_TRV, 96);

#undef QVR_PROXY_SETTINGS_CONSTRUCTORS

// The product-wide settings. 8-byte aligned, as the product lays it out.
class alignas(8) cBLSettings : public cTaskSettings {
  SER_RECORD(cBLSettings, 0x220100, cTaskSettings, cTaskSettings, cPolicySettings);
  // The product's defaults, the notification tree filled from the built-in
  // table and its delivery flags 1, 1, 1, 1, 0.
  cBLSettings();
  cBLSettings(const cBLSettings&) = default;
  cBLSettings& operator=(const cBLSettings&) = default;

  uint32_t words5[31] = {1, 1,  0, 1, 0, 0, 1, 1, 1, 100, 1, 30, 0, 100, 0, 0,
                         7, 30, 7, 3, 0, 1, 1, 0, 1, 0,   0, 0,  0, 0,   1};
  cBLSupportCustomization supportCustomization;
  uint32_t words37[2] = {};
  cRecString field38;
  cRecString field39;
  uint32_t field40 = 25;
  cRecString field41;
  cRecString field42;
  uint32_t field43 = 0;  // the product names it "AffinityMask"
  cTaskSchedule field44;
  cRecString field45;
  cRecString field46;
  cBLNotifySettings_TRH notifySettingsTRH;
  cBLNotifySettings_TRV notifySettings;
  uint32_t field49 = 1;
  int32_t field50 = -1;
  uint32_t field51 = 1;
  cProxySettings_TRV proxySettings{1, 1, 1, cRecString(), 80, cRecString(), cRecString(), 0};
  cRecString field53;  // "6.0.0.0"
  cRecString field54;
  uint32_t field55 = 1;
  cBLReportSettings reportSettings{1, 1024, 1, 30, 1, 1024, 1, 1095};
  uint32_t words57[4] = {0, 0, 4096, 1};
  cTaskSchedule field58;
  uint32_t readyFlags = 0;  // bit 0: the product is not ready for the connector yet
  cRecString field60;
  uint8_t bytes61[16] = {};
  cRecString field62;
  uint32_t words63[22] = {300, 28800, 0, 604800, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 0};
  uint32_t gnxProxyStatus = 0;  // bit 0: the GNX service is reached through the proxy; bit 1: directly
  uint32_t words86[8] = {0, 1, 1, 1, 1, 1, 1, 1};
};
SER_SIZE(cBLSettings, 1128);
