/*
 * Describes the updater's settings and its list of update sources, and registers both records when
 * the module loads. The settings extend cTaskSettings, whose own description comes from the task
 * record tables.
 */
#include "testbed/velda/product/updater_record_tables.h"

#include "common/records/updater_records.h"
#include "testbed/velda/framework/record_services.h"

namespace velda::testbed {
namespace {

// The element type of the sources vector below, which refers to it by eSerId.
const cSerFieldDesc kSourceFields[] = {
    SER_FIELD(cUpdaterSource, field1, kSerTypeDword, 0, "field1"),
    SER_FIELD(cUpdaterSource, field2, kSerTypeRecString, 0, "field2"),
    SER_FIELD(cUpdaterSource, field3, kSerTypeDword, 0, "field3"),
    SER_END(),
};

// Joins "text2" with the digit passed in, so index 0 is published as "text20" and index 8 as
// "text28". The argument must be a literal digit, because #i turns it into text exactly as
// written.
#define QVR_UPDATER_TEXT(i) SER_FIELD(cUpdaterSettings, texts20[i], kSerTypeRecString, 0, "text2" #i)
// The base supplies four fields, hence field5 comes first. The proxy settings lie inside the
// record, without a pointer.
const cSerFieldDesc kSettingsFields[] = {
    SER_BASE(cUpdaterSettings, cTaskSettings),
    SER_FIELD(cUpdaterSettings, field5, kSerTypeDword, 0, "field5"),
    SER_FIELD(cUpdaterSettings, field6, kSerTypeDword, 0, "field6"),
    SER_FIELD(cUpdaterSettings, sources, cUpdaterSource::eSerId, kSerFlagVector, "sources"),
    SER_FIELD(cUpdaterSettings, words8, kSerTypeBinary, 0, "words8"),
    SER_FIELD(cUpdaterSettings, field11, kSerTypeRecString, 0, "field11"),
    SER_FIELD(cUpdaterSettings, field12, kSerTypeRecString, 0, "field12"),
    SER_FIELD(cUpdaterSettings, words13, kSerTypeBinary, 0, "words13"),
    SER_FIELD(cUpdaterSettings, proxySettings, cProxySettings::eSerId, 0, "proxySettings"),
    SER_FIELD(cUpdaterSettings, field19, kSerTypeDword, 0, "field19"),
    QVR_UPDATER_TEXT(0),
    QVR_UPDATER_TEXT(1),
    QVR_UPDATER_TEXT(2),
    QVR_UPDATER_TEXT(3),
    QVR_UPDATER_TEXT(4),
    QVR_UPDATER_TEXT(5),
    QVR_UPDATER_TEXT(6),
    QVR_UPDATER_TEXT(7),
    QVR_UPDATER_TEXT(8),
    SER_FIELD(cUpdaterSettings, field21, kSerTypeRecString, 0, "field21"),
    SER_FIELD(cUpdaterSettings, field22, kSerTypeDword, 0, "field22"),
    SER_END(),
};
#undef QVR_UPDATER_TEXT

tSerObjFactory<cUpdaterSource> g_sourceFactory;
tSerObjFactory<cUpdaterSettings> g_settingsFactory;

const cSerDescriptor kDescriptors[] = {
    SER_DESCRIPTOR(cUpdaterSource, kSourceFields, g_sourceFactory),
    SER_DESCRIPTOR(cUpdaterSettings, kSettingsFields, g_settingsFactory),
};

// Must stay last, after the factories and rows it passes on.
const bool kRegistered = RegisterProductDescriptors(kDescriptors);

}  // namespace
}  // namespace velda::testbed
