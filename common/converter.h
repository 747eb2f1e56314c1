// The converter between product records and agent parameter trees. A
// ZQParams object is the context of one level of a ZQPAR::Params tree: the
// Params of that level, the record whose fields belong there, the option
// flags and the list of fields the agent side never supplied. Serialize
// walks the record's descriptor, as the framework hands it out, and writes
// one agent value per field that passes the field filter; nested records,
// vector elements and profile children get sub-contexts on sub-Params.
// Deserialize reads such a tree back into a record (converter_reading.h says
// how it treats what the agent sent).
//
// Typical use:
//
//   ZQParams context(nullptr, ZQParams::kFlagPolicy);
//   if (context.Serialize(&settings, 0xFFFFFFFF) >= 0) send(context.Params());
//
//   ZQParams reading(received, ZQParams::kFlagConsume, controller, &unsupported);
//   cSerializable* record = nullptr;
//   if (reading.Deserialize(&record, serid) >= 0) use(record);
//   reading.RemoveEmptySubParams();  // what no field took is left
//
// Results are framework results (0 or negative). Only SetValue and
// GetOrCreateSubParams catch the agent SDK's errors; every other agent SDK
// error passes to the caller.
//
// Threads: a context is used by one thread at a time; the converter keeps no
// state outside its contexts and what they point to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/records/rec_string.h"
#include "common/records/ser_descriptor.h"
#include "common/records/serializable.h"
#include "common/records/task_records.h"
#include "common/sdk_ptr.h"
#include "sdk/agent/zqpar.h"
#include "sdk/velda/results.h"

// What the converter's users may ask of the connector; the converter only
// passes it on to every sub-context.
class ZQParamsController {
 public:
  virtual ~ZQParamsController() = default;
  virtual bool CryptString(cRecString& text, bool encrypt, bool mandatory);
};

class ZQParams {
 public:
  // Option bits.
  static constexpr uint32_t kFlagPolicy = 0x1;            // values inside policy wrappers
  static constexpr uint32_t kFlagMandatoryOnly = 0x2;     // reading: unmarked values count as absent
  static constexpr uint32_t kFlagSkipLocked = 0x4;        // writing with 0x1: locked fields left out
  static constexpr uint32_t kFlagProductChildren = 0x8;   // the children of profile "Product" written
  static constexpr uint32_t kFlagProfileTexts = 0x10;     // "statistics" and "description" of profiles
  static constexpr uint32_t kFlagConsume = 0x20;          // reading: values taken are deleted
  static constexpr uint32_t kFlagIgnoreMarks = 0x80;      // reading with 0x1: marks not read

  // Framework results of the converter.
  static constexpr int32_t kErrInvalidArgument = velda::kErrInvalidArgument;
  static constexpr int32_t kErrNotSupported = velda::kErrNotSupported;
  static constexpr int32_t kErrNoValue = velda::kErrUnspecified;
  static constexpr int32_t kErrNotFound = velda::kErrNotFound;
  static constexpr int32_t kErrWrongType = velda::kErrTypeMismatch;
  static constexpr int32_t kErrNoDescriptor = velda::kErrObjectNotFound;
  static constexpr int32_t kErrStoreFailed = velda::kErrWriteFailed;

  // Agent value types the type map gives.
  static constexpr uint32_t kWnaString = 1;
  static constexpr uint32_t kWnaInt = 3;
  static constexpr uint32_t kWnaBinary = 7;

  // An empty context: it stands for "no such sub-Params".
  ZQParams() = default;
  // A caller's context on params (one reference added; null: none yet).
  ZQParams(ZQPAR::Params* params, uint32_t flags, ZQParamsController* controller = nullptr,
           cTYUnsupportedFields* unsupported = nullptr);
  // A sub-context on params for record, with the parent's flags, mark,
  // controller and list.
  ZQParams(ZQPAR::Params* params, cSerializable* record, const ZQParams& parent);
  ZQParams(const ZQParams&) = delete;
  ZQParams& operator=(const ZQParams&) = delete;
  ~ZQParams() = default;

  ZQPAR::Params* Params() const { return m_params.get(); }
  bool IsEmpty() const { return !m_params; }
  uint32_t Flags() const { return m_flags; }
  void SetForceMandatory(bool on) { m_forceMandatory = on ? 1 : 0; }
  cSerializable* Record() const { return m_record; }
  ZQParamsController* Controller() const { return m_controller; }
  cTYUnsupportedFields* Unsupported() const { return m_unsupported; }
  void SetUnsupported(cTYUnsupportedFields* list) { m_unsupported = list; }

  // --- the type map and the field filter ---

  // The agent value type of a framework type id; 0 (traced) for any other.
  static uint32_t VdType2WnaType(uint32_t typeId);
  // True when the field takes part in the conversion under this context's flags.
  bool IsFieldSerializable(const cSerializable* record, const cSerFieldDesc& entry) const;

  // --- primitives ---

  // Stores value under name, replacing one of that name; 0x800000C6 when the
  // agent SDK refuses (reported and swallowed).
  int32_t SetValue(const wchar_t* name, ZQPAR::Value* value);
  // 0 when a value was deleted, 0x8000004B when there was none.
  int32_t DeleteValue(const char* name);
  // The value under name without an added reference, or null; in policy
  // format through its wrapper.
  ZQPAR::Value* ReadValue(const wchar_t* name);
  ZQPAR::Value* ReadValueA(const char* name);
  // Stores value under name, plainly or, in policy format, wrapped.
  int32_t WriteValue(const char* name, ZQPAR::Value* value);
  static bool ReadBool(ZQPAR::Params* params, const wchar_t* name);
  // The names of this level's values, as narrow text, in the Params' order.
  void GetValueNames(std::vector<std::string>& names);
  // out becomes a sub-context on the sub-Params of name, or an empty context.
  void GetSubParams(ZQParams& out, const char* name, cSerializable* record, bool nameRequired, bool writeSide,
                    bool useUnsupported);

  // --- records to Params ---

  int32_t Serialize(cSerializable* record, uint32_t serid = kSerIdBase);
  int32_t SerializeStr(uint32_t serid, bool withUniqueId);
  int32_t SerializeField(const cSerFieldDesc& entry);
  int32_t SerializeIntegrated(const cSerFieldDesc& entry, const char* name, const void* address);
  int32_t WriteTypedValue(const char* name, uint32_t typeId, const void* member, uint32_t size);
  int32_t WriteString(const char* name, const wchar_t* text);
  int32_t WriteInt(const char* name, long value);
  int32_t WriteBinary(const char* name, const void* data, uint32_t size);
  int32_t WriteNarrowString(const char* name, const char* text);
  int32_t SerializeVector(const cSerFieldDesc& entry);
  int32_t SerializeProfileVector(const cSerFieldDesc& entry);
  // The Params name of a vector element: its key text, or "%04d" of index.
  static std::string ElementKey(cSerializable* record, uint32_t index);
  // The profile type to use: "updater" is written as "ZQUPD_TA_UPDATE_TASK"
  // (in spare) and read back in place.
  static const cRecString& MapUpdaterTaskType(const cSerializable* record, const cSerFieldDesc* entry,
                                              cRecString& value, cRecString& spare, bool toParams);

  // --- Params to records (converter_reading.cpp) ---

  // How deep records, profile child lists and sub-Params may nest below the
  // level a caller reads: the agent builds the tree. A record field that
  // would nest deeper is left unread (what no field took).
  static constexpr uint32_t kMaxDepth = 64;
  // How many elements the agent's array of one vector field may hold; a
  // larger one is traced and left unread (what no field took), before
  // anything is allocated for it.
  static constexpr uint32_t kMaxVectorElements = 100000;

  // Reads this level's Params into *record, creating one of serid (or of
  // this level's "unique_id") when *record is null. On failure *record is
  // left as it was and a record created here is destroyed.
  int32_t Deserialize(cSerializable** record, uint32_t serid = kSerIdBase);
  int32_t DeserializeStr(uint32_t serid);
  int32_t DeserializeMember(const cSerFieldDesc& entry);
  int32_t DeserializeIntegrated(const cSerFieldDesc& entry, const char* name, void* address);
  int32_t ReadTypedValue(const char* name, uint32_t typeId, void* member, uint32_t size);
  int32_t DeserializeField(const cSerFieldDesc& entry);
  int32_t DeserializeProfileVector(const cSerFieldDesc& entry);
  // Replaces every element of the vector by n default ones; 0x80000041 when
  // n elements cannot be had (then the vector is left as it was, or emptied
  // when its storage went while it was resized).
  static int32_t ResizeStructVector(const cSerFieldDesc& entry, void* vector, uint32_t n);
  // Deletes the sub-Params of this level that hold no plain value, at any
  // depth; true when nothing but such sub-Params was here.
  bool RemoveEmptySubParams();

  // --- the debug dump ---

  // Writes the Params as text into the debug folder when it exists.
  static void Trace(const wchar_t* firstLabel, const wchar_t* secondLabel, ZQPAR::Params* params);

 private:
  // Turns this context into a sub-context of parent on params for record.
  void Become(ZQPAR::Params* params, cSerializable* record, const ZQParams& parent);
  void Clear();
  ZQPAR::Value* ReadPolicyValue(const wchar_t* name, ZQPAR::Value* value);
  int32_t WritePolicyValue(const char* name, ZQPAR::Value* value);
  bool ListHolds(const cSerializable* record, const char* name) const;
  // The name and member a simple field is converted under (*name null: no
  // name, nothing to convert); 0x800000C0 for an entry flagged as pointer.
  int32_t IntegratedTarget(const cSerFieldDesc& entry, const char* name, const void* address, const char** used,
                           const void** member) const;
  // Each field of the level that passes the filter, in table order, until
  // the first negative result; the last result.
  int32_t ConvertFields(const cSerDescriptor& descriptor, int32_t (ZQParams::*convert)(const cSerFieldDesc&));
  void ListField(const char* name);
  bool TooDeep(const char* where) const;
  // True (traced, and the field listed as not taken) when a level below
  // this one would nest deeper than kMaxDepth: the field is left unread.
  bool LeftTooDeep(const char* where, const char* name);
  int32_t ReadHeldRecord(const cSerFieldDesc& entry);
  bool RemoveEmptySubParams(uint32_t depth);
  // out becomes a sub-context on a new sub-Params of name, written into this
  // level without looking for one there first; empty when the name is on
  // the unsupported list (useUnsupported) or the write fails.
  void CreateSubParams(ZQParams& out, const char* name, cSerializable* record, bool useUnsupported);
  // Where a list's children keep their key field, remembered for the last
  // child type met (offset -1: that type has none).
  struct KeyFieldCache {
    bool known = false;
    uint32_t serid = 0;
    ptrdiff_t offset = -1;
  };
  static std::string ElementKey(cSerializable* record, uint32_t index, KeyFieldCache& keyField);

  SdkPtr<ZQPAR::Params> m_params;
  // Makes the arrays of a conversion: shared by its sub-contexts.
  SdkPtr<ZQPAR::ValuesFactory> m_factory;
  uint32_t m_flags = 0;
  uint8_t m_forceMandatory = 0;
  cSerializable* m_record = nullptr;
  ZQParamsController* m_controller = nullptr;
  cTYUnsupportedFields* m_unsupported = nullptr;
  uint32_t m_depth = 0;  // levels below the caller's context, on the reading side
  // m_params was made for this context just now, empty.
  bool m_created = false;
};

// The type map: framework type id and agent value type, searched in order.
struct VdTypeToWnaType {
  uint32_t vdType;
  uint32_t wnaType;
};
extern const VdTypeToWnaType g_VdTypeToWnaTypeTable[22];

// Text conversions of names and narrow values through the agent SDK.
std::wstring ConverterA2W(const char* text, size_t length);
std::string ConverterW2A(const wchar_t* text);
// A record string's whole text in the framework's narrow code page; the
// empty text when the export fails.
std::string ConverterNarrowText(const cRecString& string);
