/*
 * Describes seven record classes to the simulated framework as static data. A field table pairs
 * each member with a type id, flags and a name, a descriptor ties the class to its table and its
 * factory, and the last initialiser registers the whole descriptor array. The tables nest through
 * type ids: policy settings lead to custom categories, these to criteria, a criterion to its file
 * info, and that to two file versions. The order of definitions matters, because the initialisers
 * of one source file run from top to bottom.
 */
#include "testbed/velda/product/app_control_record_tables.h"

#include "common/records/app_control_records.h"
#include "testbed/velda/framework/record_services.h"

namespace velda::testbed {
namespace {

// The base id stands where a concrete class's eSerId would otherwise go, so the row that uses it
// does not tie its pointer to one record class.
constexpr uint32_t kAnyRecord = kSerIdBase;

// field5 and field6 are lists of strings through kSerFlagVector; the other rows hold one value
// each.
const cSerFieldDesc kEntAppRuleFields[] = {
    SER_FIELD(cEntAppRule, field1, kSerTypeDword, 0, "field1"),
    SER_FIELD(cEntAppRule, field2, kSerTypeRecString, 0, "field2"),
    SER_FIELD(cEntAppRule, field3, kSerTypeRecString, 0, "field3"),
    SER_FIELD(cEntAppRule, field4, kSerTypeRecString, 0, "field4"),
    SER_FIELD(cEntAppRule, field5, kSerTypeRecString, kSerFlagVector, "field5"),
    SER_FIELD(cEntAppRule, field6, kSerTypeRecString, kSerFlagVector, "field6"),
    SER_FIELD(cEntAppRule, field7, kSerTypeDword, 0, "field7"),
    SER_FIELD(cEntAppRule, field8, kSerTypeDword, 0, "field8"),
    SER_END(),
};

// The five elements of one array are published as five separate strings. The number in the name is
// the index plus 6, so texts6[0] is "text6" and texts6[4] is "text10".
const cSerFieldDesc kEntAppControlSettingsFields[] = {
    SER_BASE(cEntAppControlSettings, cTaskSettings),
    SER_FIELD(cEntAppControlSettings, rules, cEntAppRule::eSerId, kSerFlagVector, "rules"),
    SER_FIELD(cEntAppControlSettings, texts6[0], kSerTypeRecString, 0, "text6"),
    SER_FIELD(cEntAppControlSettings, texts6[1], kSerTypeRecString, 0, "text7"),
    SER_FIELD(cEntAppControlSettings, texts6[2], kSerTypeRecString, 0, "text8"),
    SER_FIELD(cEntAppControlSettings, texts6[3], kSerTypeRecString, 0, "text9"),
    SER_FIELD(cEntAppControlSettings, texts6[4], kSerTypeRecString, 0, "text10"),
    SER_END(),
};

// Both version fields of the file info refer to this table by type id, so a row changed here
// changes fileVersion and productVersion alike.
const cSerFieldDesc kFileVersionFields[] = {
    SER_FIELD(cEntAppControlCriterionFileVersion, major, kSerTypeDword, 0, "major"),
    SER_FIELD(cEntAppControlCriterionFileVersion, minor, kSerTypeDword, 0, "minor"),
    SER_FIELD(cEntAppControlCriterionFileVersion, revision, kSerTypeDword, 0, "revision"),
    SER_FIELD(cEntAppControlCriterionFileVersion, build, kSerTypeDword, 0, "build"),
    SER_FIELD(cEntAppControlCriterionFileVersion, suffix, kSerTypeRecString, 0, "suffix"),
    SER_FIELD(cEntAppControlCriterionFileVersion, raw, kSerTypeRecString, 0, "raw"),
    SER_END(),
};

using FileInfo = cEntAppControlCriterionFileInfo;
using FileVersion = cEntAppControlCriterionFileVersion;
// Five values each have their own InUse entry, and the two versions also have an operator. The
// value rows are listed unconditionally, whatever the InUse members hold.
const cSerFieldDesc kFileInfoFields[] = {
    SER_FIELD(FileInfo, fileNameInUse, kSerTypeDword, 0, "fileNameInUse"),
    SER_FIELD(FileInfo, fileName, kSerTypeRecString, 0, "fileName"),
    SER_FIELD(FileInfo, fileVersionInUse, kSerTypeDword, 0, "fileVersionInUse"),
    SER_FIELD(FileInfo, fileVersion, FileVersion::eSerId, 0, "fileVersion"),
    SER_FIELD(FileInfo, fileVersionOperator, kSerTypeDword, 0, "fileVersionOperator"),
    SER_FIELD(FileInfo, productNameInUse, kSerTypeDword, 0, "productNameInUse"),
    SER_FIELD(FileInfo, productName, kSerTypeRecString, 0, "productName"),
    SER_FIELD(FileInfo, productVersionInUse, kSerTypeDword, 0, "productVersionInUse"),
    SER_FIELD(FileInfo, productVersion, FileVersion::eSerId, 0, "productVersion"),
    SER_FIELD(FileInfo, productVersionOperator, kSerTypeDword, 0, "productVersionOperator"),
    SER_FIELD(FileInfo, textValueInUse, kSerTypeDword, 0, "textValueInUse"),
    SER_FIELD(FileInfo, textValue, kSerTypeRecString, 0, "textValue"),
    SER_END(),
};

// One layout serves every kind of criterion, so all these rows are present whatever kind says.
// fileInfo is a nested record without kSerFlagPointer, unlike controllerSettings in the policy
// settings.
const cSerFieldDesc kCriterionFields[] = {
    SER_FIELD(cEntAppControlCriterion, exclusion, kSerTypeDword, 0, "exclusion"),
    SER_FIELD(cEntAppControlCriterion, kind, kSerTypeDword, 0, "kind"),
    SER_FIELD(cEntAppControlCriterion, fileInfo, FileInfo::eSerId, 0, "fileInfo"),
    SER_FIELD(cEntAppControlCriterion, pathMask, kSerTypeRecString, 0, "pathMask"),
    SER_FIELD(cEntAppControlCriterion, secondText, kSerTypeRecString, 0, "secondText"),
    SER_FIELD(cEntAppControlCriterion, identifier, kSerTypeRecString, 0, "identifier"),
    SER_FIELD(cEntAppControlCriterion, mediaType, kSerTypeDword, 0, "mediaType"),
    SER_FIELD(cEntAppControlCriterion, lastText, kSerTypeRecString, 0, "lastText"),
    SER_END(),
};

// The criteria are a list of whole records, found through the type id of the criterion class.
const cSerFieldDesc kCustomCategoryFields[] = {
    SER_FIELD(cEntAppCustomCategory, id, kSerTypeRecString, 0, "id"),
    SER_FIELD(cEntAppCustomCategory, name, kSerTypeRecString, 0, "name"),
    SER_FIELD(cEntAppCustomCategory, description, kSerTypeRecString, 0, "description"),
    SER_FIELD(cEntAppCustomCategory, criteria, cEntAppControlCriterion::eSerId, kSerFlagVector, "criteria"),
    SER_END(),
};

// Keep the order of the rows: the mandatory bits follow from the ordinals within this level. The
// base row is not counted, so "rules" is 0 and "controllerSettings" is 1 although they stand
// second and third.
const cSerFieldDesc kPolicySettingsFields[] = {
    SER_BASE(cEntAppControlPolicySettings, cPolicySettings),
    SER_FIELD(cEntAppControlPolicySettings, rules, cEntAppRule::eSerId, kSerFlagVector, "rules"),
    SER_FIELD(cEntAppControlPolicySettings, controllerSettings, kAnyRecord, kSerFlagPointer, "controllerSettings"),
    SER_FIELD(cEntAppControlPolicySettings, customCategories, cEntAppCustomCategory::eSerId, kSerFlagVector,
              "customCategories"),
    SER_FIELD(cEntAppControlPolicySettings, modificationCounter, kSerTypeQword, 0, "modificationCounter"),
    SER_END(),
};

// One factory for each record class, at namespace scope so that it lives as long as the
// descriptors that refer to it.
tSerObjFactory<cEntAppRule> g_ruleFactory;
tSerObjFactory<cEntAppControlSettings> g_settingsFactory;
tSerObjFactory<FileVersion> g_fileVersionFactory;
tSerObjFactory<FileInfo> g_fileInfoFactory;
tSerObjFactory<cEntAppControlCriterion> g_criterionFactory;
tSerObjFactory<cEntAppCustomCategory> g_categoryFactory;
tSerObjFactory<cEntAppControlPolicySettings> g_policySettingsFactory;

// Each class that a table above names by its eSerId has a row here as well; a new nested record
// needs both a table and a row.
const cSerDescriptor kDescriptors[] = {
    SER_DESCRIPTOR(cEntAppRule, kEntAppRuleFields, g_ruleFactory),
    SER_DESCRIPTOR(cEntAppControlSettings, kEntAppControlSettingsFields, g_settingsFactory),
    SER_DESCRIPTOR(FileVersion, kFileVersionFields, g_fileVersionFactory),
    SER_DESCRIPTOR(FileInfo, kFileInfoFields, g_fileInfoFactory),
    SER_DESCRIPTOR(cEntAppControlCriterion, kCriterionFields, g_criterionFactory),
    SER_DESCRIPTOR(cEntAppCustomCategory, kCustomCategoryFields, g_categoryFactory),
    SER_DESCRIPTOR(cEntAppControlPolicySettings, kPolicySettingsFields, g_policySettingsFactory),
};

// The variable exists for the sake of its initialiser, which registers the tables while the module
// loads. It has to stay below the factories and descriptors so that they are constructed first.
const bool kRegistered = RegisterProductDescriptors(kDescriptors);

}  // namespace
}  // namespace velda::testbed
