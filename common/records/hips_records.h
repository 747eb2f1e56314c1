// The settings records of the product's host intrusion prevention task
// (CHipsSettings) with its protected-resource tree (cResource), application
// tree (cApplication, cApplicationChainGroup), rule items (CHipsRuleItem),
// firewall part (cFirewallSettings) and categorizer part
// (CHipsCategorizerSettings), and the local part of the "HipsTask" task
// (cYvHipsTaskLocalSettings). Fields are in the product's order and widths;
// fields the connector does not use by itself are carried under positional
// names (fieldN after the field's place in its level, wordsN for a run of
// words starting there). The product's descriptors name them at run time.
//
// Copying a cResource or a cApplication copies its whole subtree;
// destroying one destroys it.
//
// Records are plain values owned by one thread at a time.
#pragma once

#include <cstdint>

#include "common/records/rec_string.h"
#include "common/records/rec_vector.h"
#include "common/records/ser_obj.h"
#include "common/records/serializable.h"
#include "common/records/task_records.h"

class cFirewallSettings : public cSerializable {
  SER_RECORD(cFirewallSettings, 0xBF8D0F00, cSerializable);
  uint32_t words[6] = {};
};
SER_SIZE(cFirewallSettings, 32);

class CHipsCategorizerSettings : public cSerializable {
  SER_RECORD(CHipsCategorizerSettings, 0xBF8D4200, cSerializable);
  cRecString field1;
  cRecString field2;
  uint32_t field3 = 0;
};
SER_SIZE(CHipsCategorizerSettings, 36);

class CHipsRuleItem : public cSerializable {
  SER_RECORD(CHipsRuleItem, 0xBF8D0600, cSerializable);
  CHipsRuleItem() = default;
  SER_VECTOR_ELEMENT(CHipsRuleItem);

  uint32_t words[7] = {};
};
SER_SIZE(CHipsRuleItem, 36);

// A node of the protected-resource tree.
class cResource : public cSerializable {
  SER_RECORD(cResource, 0xBF8D0B00, cSerializable);
  cResource() = default;
  SER_VECTOR_ELEMENT(cResource);

  uint32_t field1 = 0;
  uint32_t field2 = 0;
  uint32_t field3 = 0;
  cRecString field4;
  cSerObj<> held;  // whatever record the product puts there
  cVector<cResource> children;
};
SER_SIZE(cResource, 48);

class cApplicationChainGroup : public cSerializable {
  SER_RECORD(cApplicationChainGroup, 0xBF8D3E00, cSerializable);
  cApplicationChainGroup() = default;
  SER_VECTOR_ELEMENT(cApplicationChainGroup);

  uint32_t field1 = 0;
  uint32_t field2 = 0;
  cVector<unsigned int> field3;
};
SER_SIZE(cApplicationChainGroup, 28);

// A node of the application tree. 8-byte aligned, as the product lays it out.
class alignas(8) cApplication : public cSerializable {
  SER_RECORD(cApplication, 0xBF8D1300, cSerializable);
  cApplication() = default;
  SER_VECTOR_ELEMENT(cApplication);

  uint32_t words1[6] = {};
  cRecString field7;
  cRecString field8;
  cRecString field9;
  cVector<cApplication> children;
  cVector<cApplicationChainGroup> chainGroups;
};
SER_SIZE(cApplication, 96);

class alignas(8) CHipsSettings : public cTaskSettings {
  SER_RECORD(CHipsSettings, 0xBF8D5000, cTaskSettings, cTaskSettings, cPolicySettings);
  // The product's defaults: resource word 3 is 32, the firewall part 1,
  // 199407, 0, 1, 3, 0.
  CHipsSettings();
  CHipsSettings(const CHipsSettings&) = default;
  CHipsSettings& operator=(const CHipsSettings&) = default;

  cResource resources;
  cApplication applications;
  cVector<CHipsRuleItem> field7;
  cFirewallSettings firewall;
  uint32_t words9[8] = {2, 2, 2, 50, 70, 15, 43200, 86400};
  uint32_t pad10 = 0;
  uint64_t field10 = 0;
  uint32_t words11[3] = {1, 30, 7};
  uint8_t field12 = 100;
  uint8_t field13 = 0;
  cVector<CHipsRuleItem> field14;
  CHipsCategorizerSettings categorizer;
};
SER_SIZE(CHipsSettings, 344);

// The local part of the "HipsTask" task as the agent sees and writes it:
// four values of the "Hips" profile's CHipsSettings, mirrored. What lies
// between the task-settings part and the mirrors is the product's own and is
// carried unread. ReadFromHips and WriteToHips belong to the task
// conversion (connector/tasks/hips_task_local_settings.cpp).
class alignas(8) cYvHipsTaskLocalSettings : public cTaskSettings {
  SER_RECORD(cYvHipsTaskLocalSettings, 0x22C800, cTaskSettings, cTaskSettings, cPolicySettings);
  cYvHipsTaskLocalSettings() = default;
  cYvHipsTaskLocalSettings(const cYvHipsTaskLocalSettings&) = default;
  cYvHipsTaskLocalSettings& operator=(const cYvHipsTaskLocalSettings&) = default;

  // The four mirrors from the Hips settings.
  void ReadFromHips(const CHipsSettings& hips);
  // The four mirrors into the Hips settings; true when any of them differed
  // before the copy (the 64-bit value compared whole).
  bool WriteToHips(CHipsSettings& hips) const;

  uint32_t local[66] = {};   // the product's own local part
  uint32_t hipsWord108 = 0;  // CHipsSettings +0x108 (words9[7])
  uint32_t pad = 0;
  uint64_t hipsValue110 = 0;  // CHipsSettings +0x110 (field10)
  uint32_t hipsWord118 = 0;   // CHipsSettings +0x118 (words11[0])
  uint32_t hipsWord11C = 0;   // CHipsSettings +0x11C (words11[1])
};
SER_SIZE(cYvHipsTaskLocalSettings, 336);
