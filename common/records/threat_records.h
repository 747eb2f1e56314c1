// The product's records of objects it detected, treated, quarantined or
// backed up (cDetectObjectInfo, cInfectedObjectInfo, cQBObject), and the scan
// settings in force (cProtectionSettings with its path masks). They come from
// the product's quarantine and backup storages and from product events; the
// list code reads their fields by position.
//
// Fields are in the product's order and widths. The object records are
// 8-byte aligned; the explicit padding words keep every level's size where
// the product puts it, since g++ would otherwise place a derived level's
// first field in its base's tail padding. Fields the connector does not use
// by itself are carried under positional names (fieldN after the field's
// place in its level).
//
// Where the list code names fields whose place is not fixed otherwise, the
// places are chosen here once:
// - m_qwListItemId (the threat's id in the product's threat manager): the
//   64-bit field 21 of cDetectObjectInfo;
// - m_nObjectType and m_nObjectKind: the first two of the four words of
//   field 15 of cDetectObjectInfo;
// - m_qwQBObjectId and m_qwObjectDiscriminator: the two 64-bit values of
//   field 31 of cInfectedObjectInfo, in that order;
// - m_qwFileSize and m_tmSentTime: the first three of cQBObject's five
//   words (a 64-bit size, then the time).
//
// Records are plain values owned by one thread at a time.
#pragma once

#include <cstdint>

#include "common/records/rec_string.h"
#include "common/records/rec_vector.h"
#include "common/records/ser_obj.h"
#include "common/records/serializable.h"
#include "common/records/task_records.h"

// A record of a product type the connector does not declare, known by its
// serid alone: the element type of a typed holder that accepts only records
// based on that serid. No such record is ever built here; the framework
// creates them.
template <uint32_t SerId>
class tProductRecord : public cSerializable {
 public:
  static constexpr uint32_t eSerId = SerId;
  tProductRecord() = delete;
};

// The header part of task records and objects; no record is of this type alone.
class cTaskHeader : public cSerializable {
  SER_RECORD(cTaskHeader, 0x161600, cSerializable);
  uint32_t field1 = 0xFFFFFFFF;
  uint32_t field2 = 0xFFFFFFFF;
  uint32_t words3[2] = {0xFFFFFFFF, 0xFFFFFFFF};
  uint32_t field4 = 0xFFFFFFFF;
  cRecString field5;
  cRecString field6;
  uint32_t field7 = 0;  // the product fills it
};
SER_SIZE(cTaskHeader, 56);

// The object part of the object records; no record is of this type alone.
class cObjectInfo : public cTaskHeader {
  SER_RECORD(cObjectInfo, 0xF0400, cTaskHeader, cTaskHeader);
  uint32_t words8[2] = {2, 0};
  uint32_t m_nObjectStatus = 1;  // 10: an object the event publishing drops when `flags` has 0x4
  int32_t field10 = -1;
  cRecString m_strObjectName;  // the object's full name (path or address)
  uint32_t flags = 0;          // 0x4 tested by the event publishing
};
SER_SIZE(cObjectInfo, 88);

class cDetectObjectInfo : public cObjectInfo {
  SER_RECORD(cDetectObjectInfo, 0xF0600, cObjectInfo, cObjectInfo, cTaskHeader);
  cRecString m_strDetectName;  // the name of what was detected
  uint32_t m_nDetectType = 0;
  uint32_t m_nObjectType = 0;
  uint32_t m_nObjectKind = 0;  // 0x10006: a web object
  uint32_t words15[2] = {};
  cRecString m_strUserName;
  cRecString field17;
  int32_t m_tmStoreTime = 0;  // seconds since 1970: when a quarantine or backup object was stored
  uint32_t field19 = 0;
  uint32_t field20 = 0;
  uint32_t pad21 = 0;
  uint64_t m_qwListItemId = 0;
  uint8_t bytes22[16] = {};
  uint32_t field23 = 0;
  cRecString field24;
  uint32_t field25 = 0;
  uint32_t pad26 = 0;
  uint32_t words26[8] = {};
  cVector<unsigned int> field27;
  uint32_t pad28 = 0;
};
SER_SIZE(cDetectObjectInfo, 256);

// The path masks of the scan settings.
class cObjectPathMask : public cSerializable {
  SER_RECORD(cObjectPathMask, 0xF0700, cSerializable);
  cObjectPathMask() = default;
  SER_VECTOR_ELEMENT(cObjectPathMask);

  cRecString field1;
  uint32_t field2 = 0;
};
SER_SIZE(cObjectPathMask, 24);

// The scan part of the protection settings; no record is of this type alone.
class cScanSettings : public cTaskSettings {
  SER_RECORD(cScanSettings, 0xF5200, cTaskSettings, cTaskSettings, cPolicySettings);
  uint32_t words5[9] = {1, 1, 1, 1, 1, 1, 1, 1, 0};
};
SER_SIZE(cScanSettings, 84);

class cProtectionSettings : public cScanSettings {
  SER_RECORD(cProtectionSettings, 0xF5100, cScanSettings, cScanSettings, cTaskSettings, cPolicySettings);
  uint32_t words6[19] = {4, 15, 65535, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 100, 0, 1, 0};
  cVector<cObjectPathMask> field7;
  uint32_t field8 = 0;
  cVector<cObjectPathMask> field9;
  uint32_t field10 = 0;
  cVector<cEnabledStrItem> field11;
  uint32_t words12[3] = {0, 0, 1};
  cSerObj<tProductRecord<0xF1A00>> field13;  // only records based on 0xF1A00
  int32_t field14 = -1;
  uint32_t words15[7] = {};
  cRecString field16;
  uint32_t words17[4] = {0, 0, 1, 0};
};
SER_SIZE(cProtectionSettings, 280);

class cInfectedObjectInfo : public cDetectObjectInfo {
  SER_RECORD(cInfectedObjectInfo, 0xF0500, cDetectObjectInfo, cDetectObjectInfo, cObjectInfo, cTaskHeader);
  uint32_t field28 = 1;
  cRecString field29;
  cRecString field30;
  uint32_t pad31 = 0;
  uint64_t m_qwQBObjectId = 0;  // 0 when there is none
  uint64_t m_qwObjectDiscriminator = 0;
  cVector<unsigned char> field32;
  int32_t m_tmLastCheckBaseDate = -1;  // seconds since 1970: the bases of the last check; -1 when none
  uint32_t words34[2] = {};
  cRecString field35;
  uint32_t words36[2] = {};
  cProtectionSettings protectionSettings;
  uint32_t pad38 = 0;
};
SER_SIZE(cInfectedObjectInfo, 632);

class cQBObject : public cInfectedObjectInfo {
  SER_RECORD(cQBObject, 0xF2000, cInfectedObjectInfo, cInfectedObjectInfo, cDetectObjectInfo, cObjectInfo, cTaskHeader);
  uint64_t m_qwFileSize = 0;  // bytes of the object's file
  int32_t m_tmSentTime = 0;   // seconds since 1970
  uint32_t qbWords[2] = {};
  cSerObj<> held;  // a held record of another serid is replaced when copied
};
SER_SIZE(cQBObject, 656);
