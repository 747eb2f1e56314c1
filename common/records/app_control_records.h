// The product's application-control records: the task's settings
// (cEntAppControlSettings with its rules cEntAppRule), the criteria and
// custom categories of its policy (cEntAppControlCriterionFileVersion,
// cEntAppControlCriterionFileInfo, cEntAppControlCriterion,
// cEntAppCustomCategory) and the policy settings that hold the categories
// (cEntAppControlPolicySettings). Fields are in the product's order and
// widths; fields the connector does not use by itself are carried under
// positional names. The product's descriptors name them at run time.
//
// cEntAppControlPolicySettings is laid out by the product; the connector
// reaches only its categories, its 64-bit modification counter and the
// mandatory bits of "rules" and "controllerSettings". The layout chosen here
// once, after the policy base (40 bytes):
//   40 `rules`               cVector<cEntAppRule>
//   52 `controllerSettings`  a held record (cSerObj<>)
//   56 `customCategories`    cVector<cEntAppCustomCategory>
//   68 (padding)
//   72 `modificationCounter` 64-bit
// 80 bytes in all, 8-byte aligned.
//
// Records are plain values owned by one thread at a time.
#pragma once

#include <cstdint>

#include "common/records/rec_string.h"
#include "common/records/rec_vector.h"
#include "common/records/ser_obj.h"
#include "common/records/serializable.h"
#include "common/records/task_records.h"

class cEntAppRule : public cSerializable {
  SER_RECORD(cEntAppRule, 0xB1BB0740, cSerializable);
  cEntAppRule() = default;
  SER_VECTOR_ELEMENT(cEntAppRule);

  uint32_t field1 = 0;
  cRecString field2;
  cRecString field3;
  cRecString field4;
  cVector<cRecString> field5;
  cVector<cRecString> field6;
  uint32_t field7 = 0;
  uint32_t field8 = 0;
};
SER_SIZE(cEntAppRule, 80);

class cEntAppControlSettings : public cTaskSettings {
  SER_RECORD(cEntAppControlSettings, 0x45FC31D4, cTaskSettings, cTaskSettings, cPolicySettings);
  cVector<cEntAppRule> rules;
  cRecString texts6[5];
};
SER_SIZE(cEntAppControlSettings, 120);

// A four-part version with its texts.
class cEntAppControlCriterionFileVersion : public cSerializable {
  SER_RECORD(cEntAppControlCriterionFileVersion, 0xA64702DD, cSerializable);
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t revision = 0;
  uint32_t build = 0;
  cRecString suffix;
  cRecString raw;
};
SER_SIZE(cEntAppControlCriterionFileVersion, 48);

// Four optional file properties, each behind an "in use" flag (0 or 1).
class cEntAppControlCriterionFileInfo : public cSerializable {
  SER_RECORD(cEntAppControlCriterionFileInfo, 0x2AE907F1, cSerializable);
  uint32_t fileNameInUse = 0;
  cRecString fileName;
  uint32_t fileVersionInUse = 0;
  cEntAppControlCriterionFileVersion fileVersion;
  uint32_t fileVersionOperator = 0;
  uint32_t productNameInUse = 0;
  cRecString productName;
  uint32_t productVersionInUse = 0;
  cEntAppControlCriterionFileVersion productVersion;
  uint32_t productVersionOperator = 0;
  uint32_t textValueInUse = 0;
  cRecString textValue;
};
SER_SIZE(cEntAppControlCriterionFileInfo, 168);

class cEntAppControlCriterion : public cSerializable {
  SER_RECORD(cEntAppControlCriterion, 0x1692BB12, cSerializable);
  cEntAppControlCriterion() = default;
  SER_VECTOR_ELEMENT(cEntAppControlCriterion);

  // The kinds of criterion.
  enum : uint32_t { kFileProperties = 0, kPathMask = 1, kProductFileText = 2, kIdentifier = 3, kMediaType = 4 };

  uint32_t exclusion = 0;  // 0 includes, 1 excludes
  uint32_t kind = kFileProperties;
  cEntAppControlCriterionFileInfo fileInfo;  // kinds 0 and 2
  cRecString pathMask;                       // kind 1
  cRecString secondText;                     // kind 2
  cRecString identifier;                     // kind 3: a GUID as 36-character text
  uint32_t mediaType = 1;                    // kind 4
  cRecString lastText;
};
SER_SIZE(cEntAppControlCriterion, 236);

class cEntAppCustomCategory : public cSerializable {
  SER_RECORD(cEntAppCustomCategory, 0xA94977BF, cSerializable);
  cEntAppCustomCategory() = default;
  SER_VECTOR_ELEMENT(cEntAppCustomCategory);

  cRecString id;  // the category GUID as text
  cRecString name;
  cRecString description;
  cVector<cEntAppControlCriterion> criteria;
};
SER_SIZE(cEntAppCustomCategory, 56);

class alignas(8) cEntAppControlPolicySettings : public cPolicySettings {
  SER_RECORD(cEntAppControlPolicySettings, 0x41E66522, cPolicySettings, cPolicySettings);
  cVector<cEntAppRule> rules;
  cSerObj<> controllerSettings;
  cVector<cEntAppCustomCategory> customCategories;
  uint32_t pad = 0;
  uint64_t modificationCounter = 0;
};
SER_SIZE(cEntAppControlPolicySettings, 80);
