// Records of the converter's tests, declared the way product records are: a
// policy record with one field of every kind the converter writes, a nested
// record with a key, a record whose nested level fails, and records standing
// for the product types the field filter knows by serid. Their descriptors
// are registered with the simulated framework by the tests.
#pragma once

#include <cstdint>

#include "common/records/rec_string.h"
#include "common/records/rec_vector.h"
#include "common/records/ser_descriptor.h"
#include "common/records/ser_obj.h"
#include "common/records/serializable.h"
#include "common/records/task_records.h"
#include "ruk/basic_string.h"

class cCnvItem : public cSerializable {
  SER_RECORD(cCnvItem, 0x00C10002, cSerializable);
  uint32_t value = 0;
  cRecString name;  // the key
};

class cCnvPolicy : public cPolicySettings {
  SER_RECORD(cCnvPolicy, 0x00C10001, cPolicySettings, cPolicySettings);
  uint32_t number = 0;
  uint8_t small = 0;
  uint8_t pad1 = 0;
  uint16_t word = 0;
  cRecString text;
  char narrow[8] = {};
  wchar_t wide[4] = {};
  uint8_t blob[4] = {};
  cCnvItem nested;
  cSerObj<> held;
  cVector<unsigned int> numbers;
  cVector<cCnvItem> items;
  cVector<unsigned char> bytes;  // a stream vector
  string16_t text16;
};

// A level that fails in the middle: "weird" has a type no agent value has.
class cCnvBad : public cSerializable {
  SER_RECORD(cCnvBad, 0x00C10004, cSerializable);
  uint32_t ok = 1;
  uint32_t weird = 2;
  uint32_t after = 3;
};

class cCnvBroken : public cSerializable {
  SER_RECORD(cCnvBroken, 0x00C10003, cSerializable);
  uint32_t a = 1;
  cCnvBad bad;
  uint32_t z = 4;
};

// A product type the field filter names by serid, with two fields (the
// other one, cFwAppRule, is the simulated product's own).
class cCnvScanRecord : public cSerializable {
  SER_RECORD(cCnvScanRecord, 0xBF7E5000, cSerializable);
  uint32_t scanObjects = 0;
  uint32_t other = 0;
};

// Records held by pointer in a vector, and an element type based on 0x400.
class cCnvValueElement : public cSerializable {
  SER_RECORD(cCnvValueElement, 0x400, cSerializable);
  uint32_t value = 0;
};

class cCnvHolders : public cSerializable {
  SER_RECORD(cCnvHolders, 0x00C10005, cSerializable);
  cVector<cSerObj<>> held;
  cVector<cCnvValueElement> values;
};

// Every descriptor above, for registration with the framework.
extern const cSerDescriptor* const kConverterTestDescriptors[7];
