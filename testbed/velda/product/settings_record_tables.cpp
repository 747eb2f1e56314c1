/*
 * Describes the layout of the settings and statistics records as data, so that the framework can
 * handle them without code for each record. A record has a field table ending in SER_END and a
 * factory object, and its line in kDescriptors joins the two. Tables refer to one another by type:
 * SER_BASE names the record whose fields come first, and an embedded record is given by its eSerId
 * in place of a plain type code. The last definition registers the whole array during static
 * initialisation, so the definitions depend on their order.
 */
#include "testbed/velda/product/settings_record_tables.h"

#include "common/records/product_settings_records.h"
#include "testbed/velda/framework/record_services.h"

namespace velda::testbed {
namespace {

// Type codes defined here to go beside the kSerType names; the port entry is the one user of kU16.
// A code has to suit the C++ type of its member, since the table is what describes that member to
// generic code.
constexpr uint32_t kU16 = 3;
constexpr uint32_t kI32 = 0x11;

// Base of both cNDSPerformance and cBLStatistics, so a change to these four entries reaches the
// records built on them as well.
const cSerFieldDesc kTaskStatisticsFields[] = {
    SER_FIELD(cTaskStatistics, field1, kSerTypeDword, 0, "field1"),
    SER_FIELD(cTaskStatistics, field2, kSerTypeDword, 0, "field2"),
    SER_FIELD(cTaskStatistics, field3, kI32, 0, "field3"),
    SER_FIELD(cTaskStatistics, field4, kI32, 0, "field4"),
    SER_END(),
};

// The positional names go on from the base: cTaskStatistics takes positions 1 to 4, so the first
// member here is words5.
const cSerFieldDesc kNDSPerformanceFields[] = {
    SER_BASE(cNDSPerformance, cTaskStatistics),
    SER_FIELD(cNDSPerformance, words5, kSerTypeBinary, 0, "words5"),
    SER_END(),
};

// Third level of a chain: 4 fields from cTaskStatistics, 1 from cNDSPerformance and 7 of its own
// make 12.
const cSerFieldDesc kNDSStatisticsFields[] = {
    SER_BASE(cNDSStatistics, cNDSPerformance),
    SER_FIELD(cNDSStatistics, stat1, kSerTypeDword, 0, "stat1"),
    SER_FIELD(cNDSStatistics, stat2, kSerTypeDword, 0, "stat2"),
    SER_FIELD(cNDSStatistics, stat3, kI32, 0, "stat3"),
    SER_FIELD(cNDSStatistics, stat4, kI32, 0, "stat4"),
    SER_FIELD(cNDSStatistics, stat5, kSerTypeDword, 0, "stat5"),
    SER_FIELD(cNDSStatistics, counters, kSerTypeBinary, 0, "counters"),
    SER_FIELD(cNDSStatistics, stats9, kSerTypeBinary, 0, "stats9"),
    SER_END(),
};

const cSerFieldDesc kBLStateFields[] = {
    SER_FIELD(cBLState, words, kSerTypeBinary, 0, "words"),
    SER_END(),
};

// The array index and the number in the name differ by two, because field1 comes first: texts2[0]
// is "text2" and texts2[3] is "text5", after which field6 carries on the count.
const cSerFieldDesc kNewVersionFields[] = {
    SER_FIELD(cNewVersion, field1, kSerTypeDword, 0, "field1"),
    SER_FIELD(cNewVersion, texts2[0], kSerTypeRecString, 0, "text2"),
    SER_FIELD(cNewVersion, texts2[1], kSerTypeRecString, 0, "text3"),
    SER_FIELD(cNewVersion, texts2[2], kSerTypeRecString, 0, "text4"),
    SER_FIELD(cNewVersion, texts2[3], kSerTypeRecString, 0, "text5"),
    SER_FIELD(cNewVersion, field6, kSerTypeDword, 0, "field6"),
    SER_FIELD(cNewVersion, field7, kSerTypeRecString, 0, "field7"),
    SER_END(),
};

// One record type for two members: cBLStatistics embeds it as "block1" and again as "block2".
const cSerFieldDesc kBLStatisticsBlockFields[] = {
    SER_FIELD(cBLStatisticsBlock, words, kSerTypeBinary, 0, "words"),
    SER_END(),
};

// The quoted name, not the member name, is the one the product chose, and the two may differ:
// field6 is "counters" and field17 is "version1". With 4 inherited positions, the 22 entries here
// run from 5 to 26, which puts installedFixes at 22. With kSerFlagVector the type code is that of
// one element, so field15 is a list of strings.
const cSerFieldDesc kBLStatisticsFields[] = {
    SER_BASE(cBLStatistics, cTaskStatistics),
    SER_FIELD(cBLStatistics, state, cBLState::eSerId, 0, "state"),
    SER_FIELD(cBLStatistics, field6, kSerTypeDword, kSerFlagVector, "counters"),
    SER_FIELD(cBLStatistics, field7, kSerTypeDword, 0, "field7"),
    SER_FIELD(cBLStatistics, field8, cBLStatisticsBlock::eSerId, 0, "block1"),
    SER_FIELD(cBLStatistics, field9, cBLStatisticsBlock::eSerId, 0, "block2"),
    SER_FIELD(cBLStatistics, words10, kSerTypeBinary, 0, "words10"),
    SER_FIELD(cBLStatistics, field11, kSerTypeRecString, 0, "field11"),
    SER_FIELD(cBLStatistics, field12, kI32, 0, "field12"),
    SER_FIELD(cBLStatistics, field13, kSerTypeDword, 0, "field13"),
    SER_FIELD(cBLStatistics, field14, kSerTypeRecString, 0, "field14"),
    SER_FIELD(cBLStatistics, field15, kSerTypeRecString, kSerFlagVector, "field15"),
    SER_FIELD(cBLStatistics, field16, kSerTypeRecString, kSerFlagVector, "field16"),
    SER_FIELD(cBLStatistics, field17, cNewVersion::eSerId, 0, "version1"),
    SER_FIELD(cBLStatistics, field18, cNewVersion::eSerId, 0, "version2"),
    SER_FIELD(cBLStatistics, words19, kSerTypeBinary, 0, "words19"),
    SER_FIELD(cBLStatistics, field20, kSerTypeDword, 0, "field20"),
    SER_FIELD(cBLStatistics, words21, kSerTypeBinary, 0, "words21"),
    SER_FIELD(cBLStatistics, installedFixes, kSerTypeRecString, 0, "installedFixes"),
    SER_FIELD(cBLStatistics, field23, kI32, 0, "field23"),
    SER_FIELD(cBLStatistics, field24, kSerTypeDword, 0, "field24"),
    SER_FIELD(cBLStatistics, field25, kSerTypeDword, 0, "field25"),
    SER_FIELD(cBLStatistics, words26, kSerTypeBinary, 0, "words26"),
    SER_END(),
};

const cSerFieldDesc kBLReportSettingsFields[] = {
    SER_BASE(cBLReportSettings, cPolicySettings),
    SER_FIELD(cBLReportSettings, words, kSerTypeBinary, 0, "words"),
    SER_END(),
};

// Here the index and the number differ by one, as no other field comes before the array: texts[0]
// is "text1".
const cSerFieldDesc kBLSupportCustomLinkFields[] = {
    SER_FIELD(cBLSupportCustomLink, texts[0], kSerTypeRecString, 0, "text1"),
    SER_FIELD(cBLSupportCustomLink, texts[1], kSerTypeRecString, 0, "text2"),
    SER_FIELD(cBLSupportCustomLink, texts[2], kSerTypeRecString, 0, "text3"),
    SER_END(),
};

const cSerFieldDesc kBLSupportCustomizationLinksFields[] = {
    SER_FIELD(cBLSupportCustomizationLinks, link1, cBLSupportCustomLink::eSerId, 0, "link1"),
    SER_FIELD(cBLSupportCustomizationLinks, link2, cBLSupportCustomLink::eSerId, 0, "link2"),
    SER_END(),
};

// links embeds a single record holding two fixed links, while field6 is a vector of the same link
// type and so can hold a varying number.
const cSerFieldDesc kBLSupportCustomizationFields[] = {
    SER_BASE(cBLSupportCustomization, cPolicySettings),
    SER_FIELD(cBLSupportCustomization, field3, kSerTypeDword, 0, "field3"),
    SER_FIELD(cBLSupportCustomization, field4, kSerTypeRecString, 0, "field4"),
    SER_FIELD(cBLSupportCustomization, links, cBLSupportCustomizationLinks::eSerId, 0, "links"),
    SER_FIELD(cBLSupportCustomization, field6, cBLSupportCustomLink::eSerId, kSerFlagVector, "field6"),
    SER_END(),
};

// The eight entries shared by both proxy records, which must therefore keep the same member names.
// Rec is passed through so that each entry refers to the record being described. There is no comma
// at the end; the table using the macro adds it.
#define QVR_PROXY_FIELDS(Rec)                                                                                     \
  SER_FIELD(Rec, field1, kSerTypeDword, 0, "field1"), SER_FIELD(Rec, field2, kSerTypeDword, 0, "field2"),         \
      SER_FIELD(Rec, field3, kSerTypeDword, 0, "field3"), SER_FIELD(Rec, field4, kSerTypeRecString, 0, "field4"), \
      SER_FIELD(Rec, port, kU16, 0, "port"), SER_FIELD(Rec, field6, kSerTypeRecString, 0, "field6"),              \
      SER_FIELD(Rec, field7, kSerTypeRecString, 0, "field7"), SER_FIELD(Rec, field8, kSerTypeDword, 0, "field8")

const cSerFieldDesc kProxySettingsFields[] = {
    QVR_PROXY_FIELDS(cProxySettings),
    SER_END(),
};

// The same eight fields placed after a cPolicySettings base. This is the form that cBLSettings
// embeds, not the plain cProxySettings.
const cSerFieldDesc kProxySettingsTrvFields[] = {
    SER_BASE(cProxySettings_TRV, cPolicySettings),
    QVR_PROXY_FIELDS(cProxySettings_TRV),
    SER_END(),
};

#undef QVR_PROXY_FIELDS

// The numbers in the names are positions in the whole record, and a run of words counts as one
// entry: words63 stands for positions 63 to 84, 22 in all, because gnxProxyStatus is 85 and
// words86 follows. An entry added or removed here must leave the later names as they are. The two
// schedules share one record type and differ by name alone.
const cSerFieldDesc kBLSettingsFields[] = {
    SER_BASE(cBLSettings, cTaskSettings),
    SER_FIELD(cBLSettings, words5, kSerTypeBinary, 0, "words5"),
    SER_FIELD(cBLSettings, supportCustomization, cBLSupportCustomization::eSerId, 0, "supportCustomization"),
    SER_FIELD(cBLSettings, words37, kSerTypeBinary, 0, "words37"),
    SER_FIELD(cBLSettings, field38, kSerTypeRecString, 0, "field38"),
    SER_FIELD(cBLSettings, field39, kSerTypeRecString, 0, "field39"),
    SER_FIELD(cBLSettings, field40, kSerTypeDword, 0, "field40"),
    SER_FIELD(cBLSettings, field41, kSerTypeRecString, 0, "field41"),
    SER_FIELD(cBLSettings, field42, kSerTypeRecString, 0, "field42"),
    SER_FIELD(cBLSettings, field43, kSerTypeDword, 0, "AffinityMask"),
    SER_FIELD(cBLSettings, field44, cTaskSchedule::eSerId, 0, "schedule1"),
    SER_FIELD(cBLSettings, field45, kSerTypeRecString, 0, "field45"),
    SER_FIELD(cBLSettings, field46, kSerTypeRecString, 0, "field46"),
    SER_FIELD(cBLSettings, notifySettingsTRH, cBLNotifySettings_TRH::eSerId, 0, "notifySettingsTRH"),
    SER_FIELD(cBLSettings, notifySettings, cBLNotifySettings_TRV::eSerId, 0, "notifySettings"),
    SER_FIELD(cBLSettings, field49, kSerTypeDword, 0, "field49"),
    SER_FIELD(cBLSettings, field50, kI32, 0, "field50"),
    SER_FIELD(cBLSettings, field51, kSerTypeDword, 0, "field51"),
    SER_FIELD(cBLSettings, proxySettings, cProxySettings_TRV::eSerId, 0, "proxySettings"),
    SER_FIELD(cBLSettings, field53, kSerTypeRecString, 0, "version"),
    SER_FIELD(cBLSettings, field54, kSerTypeRecString, 0, "field54"),
    SER_FIELD(cBLSettings, field55, kSerTypeDword, 0, "field55"),
    SER_FIELD(cBLSettings, reportSettings, cBLReportSettings::eSerId, 0, "reportSettings"),
    SER_FIELD(cBLSettings, words57, kSerTypeBinary, 0, "words57"),
    SER_FIELD(cBLSettings, field58, cTaskSchedule::eSerId, 0, "schedule2"),
    SER_FIELD(cBLSettings, readyFlags, kSerTypeDword, 0, "readyFlags"),
    SER_FIELD(cBLSettings, field60, kSerTypeRecString, 0, "field60"),
    SER_FIELD(cBLSettings, bytes61, kSerTypeBinary, 0, "bytes61"),
    SER_FIELD(cBLSettings, field62, kSerTypeRecString, 0, "field62"),
    SER_FIELD(cBLSettings, words63, kSerTypeBinary, 0, "words63"),
    SER_FIELD(cBLSettings, gnxProxyStatus, kSerTypeDword, 0, "gnxProxyStatus"),
    SER_FIELD(cBLSettings, words86, kSerTypeBinary, 0, "words86"),
    SER_END(),
};

// One factory for each record. They have static storage because kDescriptors refers to them, and
// they are defined above it so that they are initialised before registration runs.
tSerObjFactory<cTaskStatistics> g_taskStatisticsFactory;
tSerObjFactory<cNDSPerformance> g_ndsPerformanceFactory;
tSerObjFactory<cNDSStatistics> g_ndsStatisticsFactory;
tSerObjFactory<cBLState> g_blStateFactory;
tSerObjFactory<cNewVersion> g_newVersionFactory;
tSerObjFactory<cBLStatisticsBlock> g_blStatisticsBlockFactory;
tSerObjFactory<cBLStatistics> g_blStatisticsFactory;
tSerObjFactory<cBLReportSettings> g_blReportSettingsFactory;
tSerObjFactory<cBLSupportCustomLink> g_blSupportCustomLinkFactory;
tSerObjFactory<cBLSupportCustomizationLinks> g_blSupportCustomizationLinksFactory;
tSerObjFactory<cBLSupportCustomization> g_blSupportCustomizationFactory;
tSerObjFactory<cProxySettings> g_proxySettingsFactory;
tSerObjFactory<cProxySettings_TRV> g_proxySettingsTrvFactory;
tSerObjFactory<cBLSettings> g_blSettingsFactory;

// A new record needs a field table, a factory and a line here; without the line it is not
// registered by this array. Records stand after those in the array that they extend or embed, as
// cBLSettings does after cProxySettings_TRV.
const cSerDescriptor kDescriptors[] = {
    SER_DESCRIPTOR(cTaskStatistics, kTaskStatisticsFields, g_taskStatisticsFactory),
    SER_DESCRIPTOR(cNDSPerformance, kNDSPerformanceFields, g_ndsPerformanceFactory),
    SER_DESCRIPTOR(cNDSStatistics, kNDSStatisticsFields, g_ndsStatisticsFactory),
    SER_DESCRIPTOR(cBLState, kBLStateFields, g_blStateFactory),
    SER_DESCRIPTOR(cNewVersion, kNewVersionFields, g_newVersionFactory),
    SER_DESCRIPTOR(cBLStatisticsBlock, kBLStatisticsBlockFields, g_blStatisticsBlockFactory),
    SER_DESCRIPTOR(cBLStatistics, kBLStatisticsFields, g_blStatisticsFactory),
    SER_DESCRIPTOR(cBLReportSettings, kBLReportSettingsFields, g_blReportSettingsFactory),
    SER_DESCRIPTOR(cBLSupportCustomLink, kBLSupportCustomLinkFields, g_blSupportCustomLinkFactory),
    SER_DESCRIPTOR(cBLSupportCustomizationLinks, kBLSupportCustomizationLinksFields,
                   g_blSupportCustomizationLinksFactory),
    SER_DESCRIPTOR(cBLSupportCustomization, kBLSupportCustomizationFields, g_blSupportCustomizationFactory),
    SER_DESCRIPTOR(cProxySettings, kProxySettingsFields, g_proxySettingsFactory),
    SER_DESCRIPTOR(cProxySettings_TRV, kProxySettingsTrvFields, g_proxySettingsTrvFactory),
    SER_DESCRIPTOR(cBLSettings, kBLSettingsFields, g_blSettingsFactory),
};

// The variable exists for its initialiser, which makes the call when the module loads. It has to
// stay last: within one source file dynamic initialisation follows the order of definition, so the
// factories and descriptors are ready by then.
const bool kRegistered = RegisterProductDescriptors(kDescriptors);

}  // namespace

}  // namespace velda::testbed
