// The small records that travel in single messages between the connector and
// the product: a text holder (cSerString), the agent's last connection
// (cTyLastConnect), a threat-info text request (cResolveThreatInfoToTextFile),
// a message the product queued for the connector (cConnectorRecord), a
// quarantine or backup scan request with its scan objects (cQBScanRequest,
// cScanObject), a localized error text (cLocalizedGuiErrorInfo with its
// bases cGuiErrorInfo and cMsgParams) and the threat-statistics adapter.
//
// Records are plain values owned by one thread at a time.
#pragma once

#include <cstdint>

#include "common/records/product_settings_records.h"
#include "common/records/rec_string.h"
#include "common/records/rec_vector.h"
#include "common/records/ser_obj.h"
#include "common/records/serializable.h"

// A text, and a string outside the record that receives the text when the
// record is destroyed. The target is not owned; copies of the record share
// it, so each of them writes back into it.
class cSerString : public cSerializable {
  SER_RECORD(cSerString, 0x10100, cSerializable);
  cSerString() = default;
  explicit cSerString(cRecString* targetString) : target(targetString) {}
  cSerString(const cSerString&) = default;
  cSerString& operator=(const cSerString&) = default;
  ~cSerString();

  cRecString text;
  cRecString* target = nullptr;
};
SER_SIZE(cSerString, 24);

class cTyLastConnect : public cSerializable {
  SER_RECORD(cTyLastConnect, 0x22B500, cSerializable);
  cRecString server;
  int32_t lastConnection = -1;  // seconds since 1970; -1 when unknown
};
SER_SIZE(cTyLastConnect, 24);

// The product answers in `text`. The id of the object whose threat
// information is wanted is one 64-bit value, so the record is 8-byte aligned
// and ends in 4 bytes of padding.
class cResolveThreatInfoToTextFile : public cSerializable {
  SER_RECORD(cResolveThreatInfoToTextFile, 0x22BD00, cSerializable);
  uint64_t id = 0;
  cRecString text;
};
SER_SIZE(cResolveThreatInfoToTextFile, 32);

// A product message as the product queued it. Assignment is all or nothing:
// the payload copy and the room for the bytes are made before anything of
// this record changes, and either failing gives 0x80000041.
class cConnectorRecord : public cSerializable {
  SER_RECORD_COMMON(cConnectorRecord, 0x22C600, cSerializable)
  int32_t Assign(const cSerializable* source, bool exactOnly, bool checkOnly) override;
  cConnectorRecord() = default;
  cConnectorRecord(const cConnectorRecord& source);
  // Copies report nothing: a failed copy leaves this record as it was.
  cConnectorRecord& operator=(const cConnectorRecord& source);

  // Every field from the source, or nothing and 0x80000041.
  int32_t CopyFrom(const cConnectorRecord& source);

  uint32_t messageClass = 0;
  uint32_t messageId = 0;
  uint64_t time = 0;             // framework date-time: 10-nanosecond units since 0001-01-01
  cSerObj<> payload;             // the message's record payload, or empty
  cVector<unsigned char> bytes;  // the message's raw payload, or empty
};
SER_SIZE(cConnectorRecord, 40);

class cScanObject : public cSerializable {
  SER_RECORD(cScanObject, 0xF1100, cSerializable);
  cScanObject() = default;
  SER_VECTOR_ELEMENT(cScanObject);

  uint32_t field1 = 0;
  cRecString text1;
  cRecString text2;  // the quarantine and backup scan request puts the item ids here
  uint32_t flags[4] = {1, 1, 1, 1};
  uint32_t field5 = 0;
};
SER_SIZE(cScanObject, 56);

class cQBScanRequest : public cSerializable {
  SER_RECORD(cQBScanRequest, 0x22C700, cSerializable);
  cVector<cScanObject> objects;
  uint32_t value = 0;
};
SER_SIZE(cQBScanRequest, 24);

// The message-parameters part of error records.
class cMsgParams : public cSerializable {
  SER_RECORD(cMsgParams, 0x132C00, cSerializable);
  uint32_t values[6] = {};
  cRecString texts[4];
};
SER_SIZE(cMsgParams, 80);

class cGuiErrorInfo : public cMsgParams {
  SER_RECORD(cGuiErrorInfo, 0x130600, cMsgParams, cMsgParams);
  uint32_t value = 0;
  uint32_t errorCode = 0;
  cRecString type;
};
SER_SIZE(cGuiErrorInfo, 100);

// The connector sets the error code and the type text; the product fills the
// localized text.
class cLocalizedGuiErrorInfo : public cGuiErrorInfo {
  SER_RECORD(cLocalizedGuiErrorInfo, 0x13C800, cGuiErrorInfo, cGuiErrorInfo, cMsgParams);
  explicit cLocalizedGuiErrorInfo(uint32_t errorCodeValue = 0, uint32_t valueBefore = 0) {
    errorCode = errorCodeValue;
    value = valueBefore;
  }

  cRecString localizedText;
};
SER_SIZE(cLocalizedGuiErrorInfo, 112);

namespace threats {

struct StatInfo {
  uint32_t values[8] = {};
};
static_assert(sizeof(StatInfo) == 32, "eight words");

// A record of type Base whose Info block travels with it: the framework
// reaches the block through GetAdaptedObject.
template <class Info, uint32_t SerId, class Base>
class cRUKSerializableWithAdaptedOperatorPlus : public Base {
  SER_RECORD_COMMON(cRUKSerializableWithAdaptedOperatorPlus, SerId, Base)
  // A source of this type gives Base's fields and the block; a source of
  // another type is Base's to take, unless exact-only was asked.
  int32_t Assign(const cSerializable* source, bool exactOnly, bool checkOnly) override {
    if (source->IsBasedOn(SerId)) {
      if (!checkOnly) *this = static_cast<const cRUKSerializableWithAdaptedOperatorPlus&>(*source);
      return ::qvr::records::kOk;
    }
    if (exactOnly) return ::qvr::records::kErrOtherType;
    return Base::Assign(source, false, checkOnly);
  }
  void* GetAdaptedObject() override { return &m_info; }
  const void* GetAdaptedObjectConst() const override { return &m_info; }

  // Base's defaults and a copy of the block.
  explicit cRUKSerializableWithAdaptedOperatorPlus(const Info& info = Info()) : m_info(info) {}

  Info m_info;
};

}  // namespace threats

using cThreatStatistics =
    threats::cRUKSerializableWithAdaptedOperatorPlus<threats::StatInfo, 587828791, cNDSPerformance>;
SER_SIZE(cThreatStatistics, 72);
static_assert(cThreatStatistics::eSerId == 0x23098E37, "the threat-statistics adapter's serid");

// A record string made from narrow text in the framework's code page -14; a
// null text gives an empty string.
cRecString MakeRecStringFromNarrow(const char* text);
