/*
 * Describes the notification settings records to the simulated framework, from the innermost set
 * of flags outwards. A settings record holds components, a component holds severities, a severity
 * holds events, and an event holds its own delivery set; presets reuse the same component branch.
 * The nesting is expressed by serializable ids in the field lists, not by pointers between the
 * tables. The static initialiser at the end registers all the descriptors together when the module
 * loads.
 */
#include "testbed/velda/product/notification_record_tables.h"

#include "common/records/notification_records.h"
#include "testbed/velda/framework/record_services.h"

namespace velda::testbed {
namespace {

// Shared by two levels: a single event and the whole settings record both embed this set as
// "delivery", so a change here alters both.
const cSerFieldDesc kSetFields[] = {
    SER_FIELD(cBLNotifySettingsSet_TRV, flag1, kSerTypeDword, 0, "flag1"),
    SER_FIELD(cBLNotifySettingsSet_TRV, flag2, kSerTypeDword, 0, "flag2"),
    SER_FIELD(cBLNotifySettingsSet_TRV, flag3, kSerTypeDword, 0, "flag3"),
    SER_FIELD(cBLNotifySettingsSet_TRV, flag4, kSerTypeDword, 0, "flag4"),
    SER_FIELD(cBLNotifySettingsSet_TRV, flag5, kSerTypeDword, 0, "flag5"),
    SER_END(),
};

// componentId and severity travel in the event entry too, although the enclosing lists also state
// them. delivery has no vector or pointer flag, so exactly one set is embedded in each event.
const cSerFieldDesc kPerIdFields[] = {
    SER_FIELD(cBLNotifySettingsPerId_TRV, componentId, kSerTypeDword, 0, "componentId"),
    SER_FIELD(cBLNotifySettingsPerId_TRV, severity, kSerTypeDword, 0, "severity"),
    SER_FIELD(cBLNotifySettingsPerId_TRV, eventId, kSerTypeDword, 0, "eventId"),
    SER_FIELD(cBLNotifySettingsPerId_TRV, delivery, cBLNotifySettingsSet_TRV::eSerId, 0, "delivery"),
    SER_END(),
};

const cSerFieldDesc kPerSeverityFields[] = {
    SER_FIELD(cBLNotifySettingsPerSeverity_TRV, severity, kSerTypeDword, 0, "severity"),
    SER_FIELD(cBLNotifySettingsPerSeverity_TRV, events, cBLNotifySettingsPerId_TRV::eSerId, kSerFlagVector, "events"),
    SER_END(),
};

// The lists multiply downwards: a component with two severities of three events each carries six
// event entries, and so six delivery sets.
const cSerFieldDesc kPerComponentFields[] = {
    SER_FIELD(cBLNotifySettingsPerComponent_TRV, componentId, kSerTypeDword, 0, "componentId"),
    SER_FIELD(cBLNotifySettingsPerComponent_TRV, severities, cBLNotifySettingsPerSeverity_TRV::eSerId, kSerFlagVector,
              "severities"),
    SER_END(),
};

// A preset has the component branch but no delivery set and no presets of its own, so presets do
// not nest.
const cSerFieldDesc kPresetFields[] = {
    SER_FIELD(cBLNotifySettings_TRV_Preset, components, cBLNotifySettingsPerComponent_TRV::eSerId, kSerFlagVector,
              "components"),
    SER_FIELD(cBLNotifySettings_TRV_Preset, field2, kSerTypeDword, 0, "field2"),
    SER_END(),
};

const cSerFieldDesc kTrvFields[] = {
    SER_FIELD(cBLNotifySettings_TRV, components, cBLNotifySettingsPerComponent_TRV::eSerId, kSerFlagVector,
              "components"),
    SER_FIELD(cBLNotifySettings_TRV, delivery, cBLNotifySettingsSet_TRV::eSerId, 0, "delivery"),
    SER_FIELD(cBLNotifySettings_TRV, presets, cBLNotifySettings_TRV_Preset::eSerId, kSerFlagVector, "presets"),
    SER_FIELD(cBLNotifySettings_TRV, field4, kSerTypeDword, 0, "field4"),
    SER_END(),
};

// children names the record's own id, which makes this a tree of any depth; a record with an empty
// children list ends its branch. The id is a constant of the class, so the list can use it before
// the descriptor below is defined.
const cSerFieldDesc kTrhFields[] = {
    SER_FIELD(cBLNotifySettings_TRH, words, kSerTypeBinary, 0, "words"),
    SER_FIELD(cBLNotifySettings_TRH, children, cBLNotifySettings_TRH::eSerId, kSerFlagVector, "children"),
    SER_END(),
};

tSerObjFactory<cBLNotifySettingsSet_TRV> g_setFactory;
tSerObjFactory<cBLNotifySettingsPerId_TRV> g_perIdFactory;
tSerObjFactory<cBLNotifySettingsPerSeverity_TRV> g_perSeverityFactory;
tSerObjFactory<cBLNotifySettingsPerComponent_TRV> g_perComponentFactory;
tSerObjFactory<cBLNotifySettings_TRV_Preset> g_presetFactory;
tSerObjFactory<cBLNotifySettings_TRV> g_trvFactory;
tSerObjFactory<cBLNotifySettings_TRH> g_trhFactory;

// Every record id that the field lists above refer to has its row here. Dropping a row would leave
// a list naming a type this call does not register.
const cSerDescriptor kDescriptors[] = {
    SER_DESCRIPTOR(cBLNotifySettingsSet_TRV, kSetFields, g_setFactory),
    SER_DESCRIPTOR(cBLNotifySettingsPerId_TRV, kPerIdFields, g_perIdFactory),
    SER_DESCRIPTOR(cBLNotifySettingsPerSeverity_TRV, kPerSeverityFields, g_perSeverityFactory),
    SER_DESCRIPTOR(cBLNotifySettingsPerComponent_TRV, kPerComponentFields, g_perComponentFactory),
    SER_DESCRIPTOR(cBLNotifySettings_TRV_Preset, kPresetFields, g_presetFactory),
    SER_DESCRIPTOR(cBLNotifySettings_TRV, kTrvFields, g_trvFactory),
    SER_DESCRIPTOR(cBLNotifySettings_TRH, kTrhFields, g_trhFactory),
};

// Runs during module initialisation and must follow the array it passes; nothing reads the value.
const bool kRegistered = RegisterProductDescriptors(kDescriptors);

}  // namespace
}  // namespace velda::testbed
