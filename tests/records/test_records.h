// Records of the record-model tests, declared the way product records are: a
// chain of three levels (A, B based on A, C based on B accepting B and A as
// sources), an unrelated record, their field tables and descriptors.
#pragma once

#include <cstdint>

#include "common/records/rec_string.h"
#include "common/records/rec_vector.h"
#include "common/records/ser_descriptor.h"
#include "common/records/ser_obj.h"
#include "common/records/serializable.h"

class cTestLevelA : public cSerializable {
  SER_RECORD(cTestLevelA, 0x00A10001, cSerializable);
  uint32_t m_a = 0;
  cRecString m_name;  // the key
};
SER_SIZE(cTestLevelA, 24);

// Accepts no base level from sources of other types.
class cTestLevelB : public cTestLevelA {
  SER_RECORD(cTestLevelB, 0x00A10002, cTestLevelA);
  uint32_t m_b = 0;
  cVector<cRecString> m_list;
  cRecString m_title;  // a key listed after the base entry
};
SER_SIZE(cTestLevelB, 52);

class cTestLevelC : public cTestLevelB {
  SER_RECORD(cTestLevelC, 0x00A10003, cTestLevelB, cTestLevelB, cTestLevelA);
  uint32_t m_c = 0;
  uint32_t m_skipped = 0;  // not counted in field ordinals
  cTestLevelA m_nested;
  cSerObj<> m_held;        // a cTestLevelA by pointer
  cVector<unsigned int> m_numbers;
};
SER_SIZE(cTestLevelC, 100);

class cTestOther : public cSerializable {
  SER_RECORD(cTestOther, 0x00A20001, cSerializable);
  uint32_t m_x = 0;
};
SER_SIZE(cTestOther, 12);

extern const cSerFieldDesc kTestLevelAFields[];
extern const cSerFieldDesc kTestLevelBFields[];
extern const cSerFieldDesc kTestLevelCFields[];
extern const cSerDescriptor kTestLevelADescriptor;
extern const cSerDescriptor kTestLevelBDescriptor;
extern const cSerDescriptor kTestLevelCDescriptor;
extern const cSerDescriptor kTestOtherDescriptor;

// Every descriptor above, for registration with the framework.
extern const cSerDescriptor* const kTestDescriptors[4];
