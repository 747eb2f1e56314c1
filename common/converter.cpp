/*
 * Turns serializable records into trees of agent Params values, guided by each record type's field
 * descriptors, and reads values back out of such trees. Serialize finds the descriptor and
 * ConvertFields walks its entries; SerializeField sends each one on to a simple value, a vector, a
 * child list or a nested record, for which GetSubParams opens a sub-context that inherits flags,
 * controller, factory and unsupported-field list. Field writes meet in WriteValue, which under
 * kFlagPolicy wraps the value with a mandatory mark, and ReadValue undoes that wrapping. Negative
 * results are errors, while a skipped field answers 0.
 */
#include "common/converter.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <set>

#include "common/barriers.h"
#include "common/converter_shared.h"
#include "common/records/framework_binding.h"
#include "common/records/framework_services.h"
#include "common/records/product_settings_records.h"
#include "common/records/profile_records.h"
#include "common/records/rec_vector.h"
#include "common/records/ser_walkers.h"
#include "common/sdk_text_helpers.h"
#include "ruk/basic_string.h"
#include "sdk/agent/zqerr.h"

using qvr::records::FindDescriptor;
using qvr::records::SimpleTypeSize;
using namespace qvr::converter;

namespace {

// A null name equals nothing, not even another null, so an unnamed field fails the name tests in
// IsFieldSerializable.
bool SameName(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }
// A record string's text, or the empty text when it has no buffer.
const wchar_t* TextOf(const cRecString& string) { return string.c_str(); }

}  // namespace

bool ZQParamsController::CryptString(cRecString&, bool, bool) { return false; }

// The bound is spelled out: a row added without raising it does not compile, and a row removed
// without lowering it leaves a {0, 0} entry at the end.
const VdTypeToWnaType g_VdTypeToWnaTypeTable[22] = {
    {0x2, 3},  {0x3, 3},  {0x4, 3},  {0x6, 3},  {0x7, 3},  {0x8, 3},  {0xB, 3},  {0xD, 3},
    {0xE, 3},  {0xF, 3},  {0x11, 3}, {0x12, 3}, {0x30, 7}, {0x3A, 7}, {0x5, 7},  {0x13, 7},
    {0x1E, 7}, {0x20, 7}, {0x9, 1},  {0xA, 1},  {0x38, 1}, {0x40, 1},
};

// Converts exactly length bytes, or fewer if a NUL comes first. An empty result can mean empty
// input or a failed conversion.
std::wstring ConverterA2W(const char* text, size_t length) {
  if (text == nullptr || length == 0) return std::wstring();
  // The helper takes a NUL-terminated text, which the caller's bytes need not be, hence the copy.
  std::string bounded(text, length);
  std::wstring buffer(length + 1, L'\0');
  if (ZQSTD_A2WHelper(&buffer[0], bounded.c_str(), static_cast<int>(buffer.size())) == nullptr) return std::wstring();
  buffer.resize(std::wcslen(buffer.c_str()));
  return buffer;
}

std::string ConverterW2A(const wchar_t* text) {
  if (text == nullptr || text[0] == L'\0') return std::string();
  const size_t length = std::wcslen(text);
  // Room for four bytes per UTF-16 unit plus the NUL: "ab" gets 9 bytes, and the buffer is cut
  // back to the real length afterwards.
  std::string buffer(length * 4 + 1, '\0');
  if (ZQSTD_W2AHelper(&buffer[0], text, static_cast<int>(buffer.size())) == nullptr) return std::string();
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

// The record string's text in the narrow code page, cut at its first NUL; a failed export gives an
// empty text, which SerializeProfileVector treats as no key.
std::string ConverterNarrowText(const cRecString& string) {
  std::string text(string.length() * 4 + 1, '\0');
  uint32_t size = 0;
  if (string.Export(&text[0], static_cast<uint32_t>(text.size()), qvr::records::kCodePageNarrow, 0,
                    qvr::records::kWholeText, &size) < 0) {
    return std::string();
  }
  text.resize(std::strlen(text.c_str()));
  return text;
}

namespace {

// A descriptor's field name as the agent's text, made once per value
// written or read. Field names are ASCII literals, whose bytes are their own
// UTF-16 units: those are widened in place on the stack. Any other name (or
// a very long one) takes the agent SDK's conversion, so it converts exactly
// as the agent's own texts do.
class WideName {
 public:
  explicit WideName(const char* name) {
    m_text = m_short;
    m_short[0] = L'\0';
    if (name == nullptr) return;
    size_t i = 0;
    for (; i < kShort && name[i] != '\0'; ++i) {
      const unsigned char c = static_cast<unsigned char>(name[i]);
      if (c >= 0x80) break;
      m_short[i] = static_cast<wchar_t>(c);
    }
    // A name of exactly 63 characters leaves the loop at i == 63 and still fits, its NUL taking
    // the last of the 64 slots. With 64 characters, or at a byte of 0x80 and above, name[i] is not
    // NUL and the whole name is converted again from its start.
    if (name[i] == '\0') {
      m_short[i] = L'\0';
      return;
    }
    m_long = ConverterA2W(name, std::strlen(name));
    m_text = m_long.c_str();
  }
  // m_text may point into this object's own m_short, so a copy would point into the original.
  WideName(const WideName&) = delete;
  WideName& operator=(const WideName&) = delete;

  const wchar_t* c_str() const { return m_text; }

 private:
  static constexpr size_t kShort = 63;
  wchar_t m_short[kShort + 1];
  std::wstring m_long;
  const wchar_t* m_text;
};

}  // namespace

// --- contexts ---

ZQParams::ZQParams(ZQPAR::Params* params, uint32_t flags, ZQParamsController* controller,
                   cTYUnsupportedFields* unsupported)
    : m_flags(flags), m_controller(controller), m_unsupported(unsupported) {
  m_params = params;
}

ZQParams::ZQParams(ZQPAR::Params* params, cSerializable* record, const ZQParams& parent) {
  Become(params, record, parent);
}

// Points this context at other Params and another record while keeping the parent's settings,
// including a forced mandatory mark, which thereby reaches every level below.
void ZQParams::Become(ZQPAR::Params* params, cSerializable* record, const ZQParams& parent) {
  // The parent may be this very context's source of flags: copy them first.
  const uint32_t flags = parent.m_flags;
  const uint8_t forceMandatory = parent.m_forceMandatory;
  ZQParamsController* controller = parent.m_controller;
  cTYUnsupportedFields* unsupported = parent.m_unsupported;
  m_params = params;
  m_factory = parent.m_factory;
  // CreateSubParams sets this again after its call here, so it is true only for Params made just
  // now.
  m_created = false;
  m_record = record;
  m_flags = flags;
  m_forceMandatory = forceMandatory;
  m_controller = controller;
  m_unsupported = unsupported;
}

// An emptied context is how GetSubParams and CreateSubParams report that there is nothing to write
// into; callers test IsEmpty before going on.
void ZQParams::Clear() {
  m_params.Attach(nullptr);
  m_record = nullptr;
  m_created = false;
}

// --- the type map and the filter ---

uint32_t ZQParams::VdType2WnaType(uint32_t typeId) {
  for (const VdTypeToWnaType& pair : g_VdTypeToWnaTypeTable) {
    if (pair.vdType == typeId) return pair.wnaType;
  }
  ::Trace(g_root, 300, "CNV\tZQParams::VdType2WnaType. unsupported data type: 0x%02x", typeId);
  return 0;
}

// Decides by record type and field name whether a field takes part in the conversion. The tests
// run in order and the first matching record type settles the answer, except for policy settings,
// which only rule out their two bookkeeping fields and then fall through to the later tests.
bool ZQParams::IsFieldSerializable(const cSerializable* record, const cSerFieldDesc& entry) const {
  if ((entry.flags & kSerFlagBase) != 0) return true;
  const char* name = entry.HasName() ? entry.name : nullptr;
  if (IsBased(record, kSerIdPolicySettings)) {
    if (SameName(name, "LockedFields") || SameName(name, "MandatoriedFields")) return false;
  }
  if (IsBased(record, kSerIdProfileBase)) {
    if (SameName(name, "profiles") || SameName(name, "type") || SameName(name, "name")) return true;
    if (SameName(name, "statistics") || SameName(name, "description")) return (m_flags & kFlagProfileTexts) != 0;
    // Of the remaining profile fields only a nested cfg record takes part.
    return entry.type == kSerIdCfg;
  }
  if (IsBased(record, kSerIdCfg)) {
    return SameName(name, "enabled") || SameName(name, "level") || SameName(name, "settings") ||
           SameName(name, "smode") || SameName(name, "remote");
  }
  if (IsBased(record, kSerIdFwAppRule)) return !SameName(name, "Hash");
  if (IsBased(record, kSerIdScanObjectsRecord)) {
    return !SameName(name, "ScanObjects") || (m_flags & kFlagPolicy) == 0;
  }
  if (IsBased(record, kSerIdBLSettings)) {
    return !SameName(name, "AffinityMask") || (m_flags & kFlagPolicy) == 0;
  }
  return true;
}

// --- primitives ---

int32_t ZQParams::SetValue(const wchar_t* name, ZQPAR::Value* value) {
  if (!m_params) return kErrStoreFailed;
  return qvr::barriers::ReportAgentError(QVR_HERE, nullptr, kErrStoreFailed, [&] {
    m_params->SetValue(name, value);
    return int32_t{0};
  });
}

int32_t ZQParams::DeleteValue(const char* name) {
  if (!m_params) return kErrNoValue;
  const WideName wide(name);
  return m_params->DeleteValue(wide.c_str()) ? 0 : kErrNoValue;
}

// True only for a value that exists, is of boolean type and holds true; a value of another type
// counts as false.
bool ZQParams::ReadBool(ZQPAR::Params* params, const wchar_t* name) {
  if (params == nullptr) return false;
  SdkPtr<ZQPAR::Value> value;
  params->GetValue(name, value.Receive());
  return value && value->GetType() == ZQPAR::BOOL_T && static_cast<ZQPAR::BoolValue*>(value.get())->GetValue();
}

// Returns a borrowed pointer, or null when there is no value. It stays valid only while the Params
// holds the value, so a caller that changes or drops the Params must take a reference first.
ZQPAR::Value* ZQParams::ReadValue(const wchar_t* name) {
  if (!m_params || name == nullptr) return nullptr;
  ZQPAR::Value* value = nullptr;
  if (!m_params->GetValueNoThrow(name, &value) || value == nullptr) return nullptr;
  // The Params keeps its own reference for as long as the value stays there.
  value->Release();
  if ((m_flags & kFlagPolicy) == 0) return value;
  return ReadPolicyValue(name, value);
}

// Under kFlagPolicy a setting is stored as a Params of its own, holding the real value under
// kWrapperValue beside its locked and mandatory marks. This returns the inner value, again
// borrowed, and as a side effect copies both marks onto the current record when that is a policy
// settings record.
ZQPAR::Value* ZQParams::ReadPolicyValue(const wchar_t* name, ZQPAR::Value* value) {
  if (value->GetType() != ZQPAR::PARAMS_T) return value;
  ZQPAR::Params* wrapper = static_cast<ZQPAR::ParamsValue*>(value)->GetValue();
  if (wrapper == nullptr) return value;
  bool mandatory = false;
  // With the marks ignored mandatory stays false, so adding kFlagMandatoryOnly then drops every
  // wrapped value that is not itself a Params.
  if ((m_flags & kFlagIgnoreMarks) == 0) {
    const bool locked = wrapper->HasValue(kWrapperLocked) && ReadBool(wrapper, kWrapperLocked);
    mandatory = wrapper->HasValue(kWrapperMandatory) && ReadBool(wrapper, kWrapperMandatory);
    if (IsBased(m_record, kSerIdPolicySettings)) {
      cPolicySettings* policy = static_cast<cPolicySettings*>(m_record);
      const std::string narrow = ConverterW2A(name);
      policy->SetFieldLocked(narrow.c_str(), locked);
      policy->SetFieldMandatory(narrow.c_str(), mandatory);
    }
  }
  // A Params without an inner value is no wrapper but a nested group, and is returned itself.
  ZQPAR::Value* result = value;
  ZQPAR::Value* inner = nullptr;
  if (wrapper->GetValueNoThrow(kWrapperValue, &inner) && inner != nullptr) {
    inner->Release();  // held by the wrapper
    result = inner;
  }
  // Nested Params pass the mandatory filter even when unmarked, since marked values may lie deeper
  // inside them.
  if ((m_flags & kFlagMandatoryOnly) != 0 && result->GetType() != ZQPAR::PARAMS_T && !mandatory) return nullptr;
  return result;
}

ZQPAR::Value* ZQParams::ReadValueA(const char* name) {
  const WideName wide(name);
  return ReadValue(wide.c_str());
}

int32_t ZQParams::WriteValue(const char* name, ZQPAR::Value* value) {
  if ((m_flags & kFlagPolicy) != 0) return WritePolicyValue(name, value);
  const WideName wide(name);
  return SetValue(wide.c_str(), value);
}

// Stores the value inside its wrapper Params, reusing a wrapper that is already there, so that
// other entries in it, such as a locked mark, are kept.
int32_t ZQParams::WritePolicyValue(const char* name, ZQPAR::Value* value) {
  bool locked = false;
  bool mandatory = false;
  if (const cPolicySettings* policy = AsPolicy(m_record)) {
    locked = policy->IsFieldLocked(name);
    mandatory = policy->IsFieldMandatory(name);
  }
  // Set when an enclosing field was mandatory: everything beneath it is then marked too, whatever
  // this record says.
  if (m_forceMandatory != 0) mandatory = true;
  // Answers 0, not an error, because a negative result would end the conversion of the whole
  // record.
  if ((m_flags & kFlagSkipLocked) != 0 && locked) return 0;

  // The policy flag is cleared for the wrapper's own storage. With it set, creating the wrapper
  // would come back here through WriteValue and wrap without end, and looking for an existing one
  // would yield its inner value.
  ZQParams plain(m_params.get(), m_flags & ~kFlagPolicy, m_controller, nullptr);
  ZQParams wrapper;
  plain.GetSubParams(wrapper, name, m_record, true, true, false);
  // Happens, for instance, when a plain value that is not a Params already sits under this name;
  // it is left as it is.
  if (wrapper.IsEmpty()) return kErrStoreFailed;

  // SetValue, not WriteValue, puts the value straight into the wrapper.
  const int32_t result = wrapper.SetValue(kWrapperValue, value);
  SdkPtr<ZQPAR::BoolValue> mark;
  ZQPAR::CreateValue(mandatory, mark.Receive());
  wrapper.SetValue(kWrapperMandatory, mark.get());
  return result;
}

void ZQParams::GetValueNames(std::vector<std::string>& names) {
  names.clear();
  if (!m_params) return;
  SdkWStringArray array;
  m_params->GetValueNames(&array.get());
  for (unsigned long i = 0; i < array.Count(); ++i) names.push_back(ConverterW2A(array.get().items[i]));
}

// Tells whether the unsupported-field list names this field for this record type. Without a
// record, a list or a name the answer is false and the field is written.
bool ZQParams::ListHolds(const cSerializable* record, const char* name) const {
  if (record == nullptr || m_unsupported == nullptr || m_unsupported->fields.empty() || !HasText(name)) return false;
  // Asked once per field written: field names are plain ASCII, whose bytes
  // are their own UTF-16 units, so they are compared in place. Only a name
  // with other bytes needs the framework's conversion.
  const size_t length = std::strlen(name);
  if (std::any_of(name, name + length, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return cTYUnsupportedFields::Contains(m_unsupported, record->GetSerId(), cRecString(name));
  }
  const uint32_t serid = record->GetSerId();
  for (const cTYUnsupportedField& field : m_unsupported->fields) {
    // Equal lengths are checked first, so the comparison below cannot run past the end of the
    // stored text.
    if (field.serId != serid || field.fieldName.length() != length) continue;
    const wchar_t* text = field.fieldName.c_str();
    if (std::equal(name, name + length, text, [](char a, wchar_t b) { return static_cast<unsigned char>(a) == b; })) {
      return true;
    }
  }
  return false;
}

// Opens the sub-Params called name in out. An existing Params is reused, an existing value of
// another type leaves out empty rather than being replaced, and a missing one is created only on
// the write side.
void ZQParams::GetSubParams(ZQParams& out, const char* name, cSerializable* record, bool nameRequired,
                            bool writeSide, bool useUnsupported) {
  if (!HasText(name)) {
    // SerializeField passes nameRequired for pointer members only: an unnamed record held in place
    // has its fields written straight into this Params, whereas an unnamed pointer member is
    // skipped.
    if (nameRequired || !m_params) {
      out.Clear();
    } else {
      out.Become(m_params.get(), record, *this);
    }
    return;
  }
  const WideName wide(name);
  if (ZQPAR::Value* value = ReadValue(wide.c_str())) {
    if (value->GetType() == ZQPAR::PARAMS_T) {
      // Keep the value alive while out takes its own reference.
      SdkPtr<ZQPAR::Value> hold;
      hold = value;
      out.Become(static_cast<ZQPAR::ParamsValue*>(value)->GetValue(), record, *this);
    } else {
      out.Clear();
    }
    return;
  }
  if (!writeSide) {
    // A name missing while reading is noted under this record's type, and ListHolds makes later
    // writes that use the same list leave the field out.
    if (useUnsupported && m_unsupported != nullptr && m_record != nullptr) {
      cTYUnsupportedFields::AddIfMissing(m_unsupported, m_record->GetSerId(), cRecString(name));
    }
    out.Clear();
    return;
  }
  CreateSubParams(out, name, record, useUnsupported);
}

// Creates the sub-Params without looking for an existing one, so the caller must know that none is
// there or accept its replacement.
void ZQParams::CreateSubParams(ZQParams& out, const char* name, cSerializable* record, bool useUnsupported) {
  if (useUnsupported && ListHolds(m_record, name)) {
    out.Clear();
    return;
  }
  if (!m_params) {
    out.Clear();
    return;
  }
  SdkPtr<ZQPAR::ParamsValue> created;
  ZQPAR::CreateValue(static_cast<ZQPAR::Params*>(nullptr), created.Receive());
  // The value is stored before it is filled; the fields then go into the Params it holds. A locked
  // policy field skipped by kFlagSkipLocked also answers 0 here, and what is then written into out
  // is dropped with it.
  if (WriteValue(name, created.get()) < 0) {
    out.Clear();
    return;
  }
  out.Become(created->GetValue(), record, *this);
  // Must follow Become, which clears the mark.
  out.m_created = true;
}

// --- records to Params ---

int32_t ZQParams::Serialize(cSerializable* record, uint32_t serid) {
  if (!m_params) ZQPAR_CreateParams(m_params.Receive());
  if (record != nullptr) m_record = record;
  if (m_record == nullptr) return kErrInvalidArgument;
  // kSerIdBase asks for the record's own type; any other id converts it by that type's descriptor.
  if (serid == kSerIdBase) serid = m_record->GetSerId();
  const cSerDescriptor* descriptor = nullptr;
  if (FindDescriptor(serid, &descriptor) < 0 || descriptor == nullptr) return kErrNoDescriptor;
  // One values factory makes every array of the tree.
  if (!m_factory) ZQPAR_CreateValuesFactory(m_factory.Receive());
  const int32_t result =
      descriptor->fields != nullptr ? ConvertFields(*descriptor, &ZQParams::SerializeField) : kErrNotFound;
  if (result < 0) ::Trace(g_root, 300, "CNV\tZQParams::Serialize. failed (%terr)", result);
  return result;
}

// Converts the current record into Params that must already exist, as SerializeField and
// SerializeProfileVector do for nested records. With withUniqueId the type id is stored first,
// since behind a pointer the object's type can differ from the one the descriptor names.
int32_t ZQParams::SerializeStr(uint32_t serid, bool withUniqueId) {
  if (!m_params) return kErrNotFound;
  if (withUniqueId) WriteInt("unique_id", static_cast<long>(serid));
  const cSerDescriptor* descriptor = nullptr;
  if (FindDescriptor(serid, &descriptor) < 0 || descriptor == nullptr || descriptor->fields == nullptr) {
    return kErrNotFound;
  }
  if (m_record == nullptr) return kErrInvalidArgument;
  return ConvertFields(*descriptor, &ZQParams::SerializeField);
}

// Walks the entries up to the end marker and stops at the first negative result; values written
// before that stay in the Params. Entries the filter rejects do not affect the result, and a list
// without accepted entries gives 0.
int32_t ZQParams::ConvertFields(const cSerDescriptor& descriptor, int32_t (ZQParams::*convert)(const cSerFieldDesc&)) {
  int32_t result = 0;
  for (const cSerFieldDesc* entry = descriptor.fields; !entry->IsEnd(); ++entry) {
    if (!IsFieldSerializable(m_record, *entry)) continue;
    result = (this->*convert)(*entry);
    if (result < 0) return result;
  }
  return result;
}

int32_t ZQParams::SerializeField(const cSerFieldDesc& entry) {
  // The child list of the profile named "Product" is left out unless kFlagProductChildren asks for
  // it.
  if (entry.type == kSerIdProfileExList && IsBased(m_record, kSerIdProfileEx) &&
      static_cast<const cProfileBase*>(static_cast<const cProfileEx*>(m_record))->name == L"Product" &&
      (m_flags & kFlagProductChildren) == 0) {
    return 0;
  }
  // Tested before the type, because for a vector the type is that of its elements: a vector of
  // integers would otherwise pass for a single integer.
  if ((entry.flags & kSerFlagVector) != 0) {
    return entry.type == kSerIdProfileEx ? SerializeProfileVector(entry) : SerializeVector(entry);
  }
  if (entry.type <= kSerTypeMaxSimple) return SerializeIntegrated(entry, nullptr, nullptr);

  const bool byPointer = (entry.flags & kSerFlagPointer) != 0;
  char* at = reinterpret_cast<char*>(m_record) + entry.offset;
  cSerializable* member = byPointer ? *reinterpret_cast<cSerializable**>(at) : reinterpret_cast<cSerializable*>(at);
  // An unset pointer member writes nothing and is no error.
  if (member == nullptr) return 0;
  // A pointer may lead to a derived record, so the object is asked for its type; a member held in
  // place is exactly the declared one.
  const uint32_t serid = byPointer ? member->GetSerId() : entry.type;

  ZQParams sub;
  GetSubParams(sub, entry.name, member, byPointer, true, true);
  // Listed as unsupported, unnamed or not storable: the member is passed over and the fields after
  // it still go out.
  if (sub.IsEmpty()) return 0;
  if (const cPolicySettings* policy = AsPolicy(m_record)) {
    if (entry.HasName() && policy->IsFieldMandatory(entry.name)) sub.SetForceMandatory(true);
  }
  return sub.SerializeStr(serid, byPointer);
}

// Finds the name and the memory for a simple value. A result of 0 with *used still null means
// there is nothing to write, and *member is then not set. A given name or address takes precedence
// over the entry's, which lets SerializeVector convert elements in a context that has no record.
int32_t ZQParams::IntegratedTarget(const cSerFieldDesc& entry, const char* name, const void* address, const char** used,
                                   const void** member) const {
  *used = nullptr;
  if ((entry.flags & kSerFlagPointer) != 0) {
    ::Trace(g_root, 300,
            "CNV\tZQParams::SerializeIntegrated. serialization integrated types by pointer is not supported");
    return kErrWrongType;
  }
  const char* chosen = name != nullptr ? name : entry.name;
  if (!HasText(chosen)) return 0;
  *member = address;
  if (*member == nullptr) {
    if (m_record == nullptr) return kErrInvalidArgument;
    *member = reinterpret_cast<const char*>(m_record) + entry.offset;
  }
  *used = chosen;
  return 0;
}

int32_t ZQParams::SerializeIntegrated(const cSerFieldDesc& entry, const char* name, const void* address) {
  if (ListHolds(m_record, entry.name)) return 0;
  const char* used = nullptr;
  const void* member = nullptr;
  const int32_t target = IntegratedTarget(entry, name, address, &used, &member);
  if (target < 0 || used == nullptr) return target;
  // Declared out here because member may point to it until WriteTypedValue has run.
  cRecString spare;
  if (entry.type == kSerTypeRecString) {
    // The cast is needed because the mapping can also rewrite its argument when reading; towards
    // Params it leaves the record's text unchanged.
    cRecString& value = *static_cast<cRecString*>(const_cast<void*>(member));
    member = &MapUpdaterTaskType(m_record, &entry, value, spare, true);
  }
  return WriteTypedValue(used, entry.type, member, entry.size);
}

// Writes one simple value as a string, an integer or binary data, as the type map says. The size
// is in bytes and counts only for texts held in the member itself and for data whose type has no
// fixed size.
int32_t ZQParams::WriteTypedValue(const char* name, uint32_t typeId, const void* member, uint32_t size) {
  switch (VdType2WnaType(typeId)) {
    case kWnaString:
      if (typeId == kSerTypeString16) {
        if (member == nullptr) return kErrNotSupported;
        const cRecString copy(static_cast<const string16_t*>(member)->c_str());
        return WriteString(name, TextOf(copy));
      }
      if (member == nullptr) return kErrInvalidArgument;
      if (typeId == kSerTypeNarrowText) {
        // The text lives in the member itself: it ends at its first NUL or
        // at the end of the member, whichever comes first.
        const char* text = static_cast<const char*>(member);
        const std::string bounded(text, strnlen(text, size));
        return WriteNarrowString(name, bounded.c_str());
      }
      if (typeId == kSerTypeWideText) {
        const wchar_t* text = static_cast<const wchar_t*>(member);
        // The byte size becomes a count of units: a 20-byte member holds at most 10 wide
        // characters.
        const std::wstring bounded(text, wcsnlen(text, size / sizeof(wchar_t)));
        return WriteString(name, bounded.c_str());
      }
      return WriteString(name, TextOf(*static_cast<const cRecString*>(member)));
    case kWnaInt: {
      if (member == nullptr) return kErrInvalidArgument;
      // Values are read as unsigned and widened to long, so a byte 0xFF is written as 255, while
      // 0xFFFFFFFF becomes -1 where long has 32 bits.
      switch (SimpleTypeSize(typeId)) {
        case 1:
          return WriteInt(name, *static_cast<const uint8_t*>(member));
        case 2:
          return WriteInt(name, *static_cast<const uint16_t*>(member));
        case 4:
          return WriteInt(name, static_cast<long>(*static_cast<const uint32_t*>(member)));
        default:
          return kErrInvalidArgument;
      }
    }
    case kWnaBinary: {
      const uint32_t typeSize = SimpleTypeSize(typeId);
      // The caller's size is used for plain binary and for types without a size of their own: a
      // stream vector with 40 bytes used is written as 40 bytes.
      const uint32_t bytes = (typeId == kSerTypeBinary || typeSize == 0xFFFFFFFF) ? size : typeSize;
      return WriteBinary(name, member, bytes);
    }
    default:
      return kErrWrongType;
  }
}

int32_t ZQParams::WriteString(const char* name, const wchar_t* text) {
  SdkPtr<ZQPAR::StringValue> value;
  ZQPAR::CreateValue(text != nullptr ? text : L"", value.Receive());
  return WriteValue(name, value.get());
}

int32_t ZQParams::WriteInt(const char* name, long number) {
  SdkPtr<ZQPAR::IntValue> value;
  ZQPAR::CreateValue(number, value.Receive());
  return WriteValue(name, value.get());
}

int32_t ZQParams::WriteBinary(const char* name, const void* data, uint32_t size) {
  SdkPtr<ZQPAR::BinaryValue> value;
  // Zero size and null data both end up as a null pointer with size 0, so the pair always agrees.
  ZQPAR::CreateValue(size != 0 ? data : nullptr, size != 0 && data != nullptr ? size : 0, value.Receive());
  return WriteValue(name, value.get());
}

int32_t ZQParams::WriteNarrowString(const char* name, const char* text) {
  const std::wstring wide = text != nullptr ? ConverterA2W(text, std::strlen(text)) : std::wstring();
  return WriteString(name, wide.c_str());
}

// Writes a vector either as one block of bytes, for stream vectors of simple types, or as an array
// value with one item per element.
int32_t ZQParams::SerializeVector(const cSerFieldDesc& entry) {
  if (!entry.HasName()) return 0;
  if (ListHolds(m_record, entry.name)) return 0;
  if (m_record == nullptr) return kErrInvalidArgument;
  const VectorChunk& chunk = ChunkOf(m_record, entry.offset);
  const bool byPointer = (entry.flags & kSerFlagPointer) != 0;

  if ((entry.flags & kSerFlagStreamVector) != 0 && entry.type <= kSerTypeMaxSimple) {
    // An empty stream vector leaves no value behind, whereas an empty vector of the other kind is
    // stored as an empty array.
    if (chunk.data == nullptr || chunk.used == 0) return 0;
    return WriteTypedValue(entry.name, kSerTypeBinary, chunk.data, chunk.used);
  }

  SdkPtr<ZQPAR::ArrayValue> array;
  if (!m_factory) ZQPAR_CreateValuesFactory(m_factory.Receive());
  m_factory->CreateArrayValue(array.Receive());
  const uint32_t elementSize = byPointer ? 4 : SimpleTypeSize(entry.type);
  // The chunk counts bytes: 12 used bytes of 4-byte pointers are 3 elements. An unusable element
  // size gives no elements instead of a division by zero.
  const uint32_t count = (elementSize == 0 || elementSize == 0xFFFFFFFF) ? 0 : chunk.used / elementSize;
  if (chunk.data != nullptr && count > 0) {
    // The full size is set first, so a skipped element leaves its slot unfilled and the later ones
    // keep their index.
    array->SetSize(count);
    for (uint32_t i = 0; i < count; ++i) {
      char* at = chunk.data + i * elementSize;
      cSerializable* element = nullptr;
      if (byPointer) {
        element = *reinterpret_cast<cSerializable**>(at);
        if (element == nullptr) continue;
      }
      SdkPtr<ZQPAR::Params> fresh;
      ZQPAR_CreateParams(fresh.Receive());
      // The writers store by name, so each element is first written as "value" into throwaway
      // Params and then moved to the array. Flags of 0 keep policy wrappers out of array items.
      ZQParams temp(fresh.get(), 0, m_controller, m_unsupported);
      temp.m_factory = m_factory;
      SdkPtr<ZQPAR::Value> item;
      if (entry.type > kSerTypeMaxSimple) {
        if (element == nullptr) element = reinterpret_cast<cSerializable*>(at);
        ZQParams value;
        // The element's Params was made just now: nothing to find in it.
        temp.CreateSubParams(value, "value", nullptr, true);
        if (value.IsEmpty()) continue;
        value.Serialize(element, kSerIdBase);
        // ReadValue only lends the value; item takes its own reference, so the element survives
        // when fresh is released at the end of the pass.
        item = temp.ReadValue(L"value");
        if (element->IsBasedOn(kSerIdValueElement) && item) {
          SdkPtr<ZQPAR::Params> second;
          ZQPAR_CreateParams(second.Receive());
          ZQParams store(second.get(), 0);
          store.WriteValue("temp_val", item.get());
          item = store.ReadValue(L"temp_val");
        }
      } else {
        // This context has no record, so both the name and the element's address must be given.
        temp.SerializeIntegrated(entry, "value", at);
        item = temp.ReadValue(L"value");
      }
      if (item) array->SetAt(i, item.get());
    }
  }
  WriteValue(entry.name, array.get());
  return 0;
}

// Writes a child list as nested Params with one sub-Params per child, named by the child's key
// rather than its position.
int32_t ZQParams::SerializeProfileVector(const cSerFieldDesc& entry) {
  // A child list holds pointers to heap records; a vector of profiles
  // stored in place is no child list and is converted like any vector.
  if ((entry.flags & kSerFlagPointer) == 0) return SerializeVector(entry);
  if (m_record == nullptr) return kErrInvalidArgument;
  ZQParams list;
  GetSubParams(list, entry.name, m_record, true, true, true);
  if (list.IsEmpty()) return 0;
  const VectorChunk& chunk = ChunkOf(m_record, entry.offset);
  const uint32_t count = chunk.data != nullptr ? chunk.used / 4 : 0;
  // A list made just now holds only the children written into it, whose
  // keys differ: each child's Params is created without looking for it.
  const bool fresh = list.m_created;
  int32_t result = 0;
  std::set<std::string> keys;
  KeyFieldCache keyField;
  for (uint32_t i = 0; i < count && result >= 0; ++i) {
    cSerializable* child = reinterpret_cast<cSerializable**>(chunk.data)[i];
    if (child == nullptr) continue;
    const std::string key = ElementKey(child, i, keyField);
    if (key.empty()) {
      // A child without a key text cannot be named in the list; leaving it
      // out must not cost the children after it.
      ::Trace(g_root, 300, "CNV\tZQParams::SerializeProfileVector. profile %u has an empty key, skipped", i);
      continue;
    }
    // Two children whose keys are equal, or become equal in the narrow code
    // page, would be merged into one sub-Params: the first one keeps it.
    if (!keys.insert(key).second) {
      ::Trace(g_root, 300,
              "CNV\tZQParams::SerializeProfileVector. profile %u has the key of an earlier one (%s), skipped", i,
              key.c_str());
      continue;
    }
    ZQParams sub;
    if (fresh) {
      list.CreateSubParams(sub, key.c_str(), child, true);
    } else {
      // The list was there before, so a child already stored under this key is updated in place.
      list.GetSubParams(sub, key.c_str(), child, true, true, true);
    }
    if (sub.IsEmpty()) return 0;
    // From here on a profile's fields are checked against the list in its own cfg instead of the
    // one inherited from the parent.
    if (m_unsupported != nullptr && child->IsBasedOn(kSerIdProfile)) {
      sub.SetUnsupported(&static_cast<cProfile*>(child)->cfg.unsupportedFields);
    }
    result = sub.SerializeStr(child->GetSerId(), false);
  }
  return result;
}

std::string ZQParams::ElementKey(cSerializable* record, uint32_t index) {
  KeyFieldCache keyField;
  return ElementKey(record, index, keyField);
}

// The key is the text of the record's key field, even when that text is empty; only a record
// without such a field is named by its index, so index 7 gives "0007" and 12345 gives "12345".
std::string ZQParams::ElementKey(cSerializable* record, uint32_t index, KeyFieldCache& keyField) {
  if (record != nullptr) {
    // Where the key field lies follows from the record's type alone; the
    // children of a list are mostly of one type.
    const uint32_t serid = record->GetSerId();
    if (!keyField.known || keyField.serid != serid) {
      const cRecString* found = FindKeyField(record, serid);
      // An offset of -1 records that this type has no key field, which saves searching again for
      // the next child of the same type.
      keyField = KeyFieldCache{
          true, serid,
          found != nullptr ? reinterpret_cast<const char*>(found) - reinterpret_cast<const char*>(record) : -1};
    }
    if (keyField.offset >= 0) {
      return ConverterNarrowText(
          *reinterpret_cast<const cRecString*>(reinterpret_cast<const char*>(record) + keyField.offset));
    }
  }
  char number[16];
  _snprintf(number, sizeof(number) - 1, "%04d", static_cast<int>(index));
  // _snprintf writes no terminator when the text fills the space it is given.
  number[sizeof(number) - 1] = '\0';
  return number;
}

// Translates the task type between its record form "updater" and its Params form, for the "type"
// field of profiles only. Towards Params the result may refer to spare, which must therefore
// outlive it; in the other direction value itself is rewritten.
const cRecString& ZQParams::MapUpdaterTaskType(const cSerializable* record, const cSerFieldDesc* entry,
                                               cRecString& value, cRecString& spare, bool toParams) {
  if (record == nullptr || entry == nullptr || !entry->HasName() || !IsBased(record, kSerIdProfileBase) ||
      std::strcmp(entry->name, "type") != 0 || entry->type != kSerTypeRecString) {
    return value;
  }
  if (toParams) {
    if (value == L"updater") {
      spare = L"ZQUPD_TA_UPDATE_TASK";
      return spare;
    }
    return value;
  }
  if (value == L"ZQUPD_TA_UPDATE_TASK") value = L"updater";
  return value;
}
