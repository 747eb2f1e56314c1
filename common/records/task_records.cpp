/*
 * Handles the per-field policy masks and the list of unsupported fields. A mask access turns a
 * field name into its ordinal through FindFieldIndex, then into a word and a bit of the mask, so
 * the bit's place depends on the field order in the record's descriptor.
 */
#include "common/records/task_records.h"

#include "common/records/ser_walkers.h"

namespace {

// The word and bit of a field's ordinal, or false for a name without one.
bool FieldBit(const cPolicySettings& record, const char* name, uint32_t* word, uint32_t* bit) {
  uint32_t index = 0;
  if (name == nullptr || name[0] == '\0') return false;
  // The count uses the record's actual type and starts at 0, base levels first. Ordinal 37 gives
  // word 1 and bit 5.
  if (!FindFieldIndex(record.GetSerId(), name, nullptr, &index)) return false;
  *word = (index / 32) % 4;
  *bit = index % 32;
  return true;
}

// A name without an ordinal reads as a clear bit, so callers cannot tell it from a field whose bit
// is off.
bool MaskBit(const cPolicySettings& record, const uint32_t* mask, const char* name) {
  uint32_t word = 0;
  uint32_t bit = 0;
  return FieldBit(record, name, &word, &bit) && (mask[word] & (1u << bit)) != 0;
}

// Changes one bit and keeps the others in its word; an unknown name changes nothing.
void SetMaskBit(const cPolicySettings& record, uint32_t* mask, const char* name, bool on) {
  uint32_t word = 0;
  uint32_t bit = 0;
  if (!FieldBit(record, name, &word, &bit)) return;
  if (on) {
    mask[word] |= 1u << bit;
  } else {
    mask[word] &= ~(1u << bit);
  }
}

}  // namespace

bool cPolicySettings::IsFieldLocked(const char* name) const { return MaskBit(*this, LockedFields, name); }
void cPolicySettings::SetFieldLocked(const char* name, bool on) { SetMaskBit(*this, LockedFields, name, on); }
bool cPolicySettings::IsFieldMandatory(const char* name) const { return MaskBit(*this, MandatoriedFields, name); }
void cPolicySettings::SetFieldMandatory(const char* name, bool on) {
  SetMaskBit(*this, MandatoriedFields, name, on);
}

// Serid and name must both match, so the same field name under another serid does not count. A
// null list contains nothing.
bool cTYUnsupportedFields::Contains(const cTYUnsupportedFields* list, uint32_t serId, const cRecString& name) {
  if (list == nullptr) return false;
  for (const cTYUnsupportedField& field : list->fields) {
    if (field.serId == serId && field.fieldName.length() == name.length() && field.fieldName == name.c_str()) {
      return true;
    }
  }
  return false;
}

void cTYUnsupportedFields::AddIfMissing(cTYUnsupportedFields* list, uint32_t serId, const cRecString& name) {
  if (list == nullptr || Contains(list, serId, name)) return;
  cTYUnsupportedField* added = AppendDefault(list->fields);
  // Null means no element was added, so there is nothing to fill in and the caller is not told.
  if (added == nullptr) return;
  added->serId = serId;
  added->fieldName = name;
}

cTYUnsupportedField* cTYUnsupportedFields::AppendDefault(cVector<cTYUnsupportedField>& fields) {
  return fields.push_back();
}

void cTaskReportDsc::Clear() {
  text1.clear();
  text2.clear();
  // The cleared value is -1, not 0.
  number = -1;
  values.clear();
}
