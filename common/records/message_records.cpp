#include "common/records/message_records.h"

#include <utility>

using namespace qvr::records;

namespace {
// The framework's code page of narrow texts that come from the product's
// address settings.
constexpr int32_t kCodePageProductNarrow = -14;
}  // namespace

cSerString::~cSerString() {
  if (target != nullptr) target->assign(text, 0, kWholeText);
}

cConnectorRecord::cConnectorRecord(const cConnectorRecord& source) : cSerializable(source) { CopyFrom(source); }

cConnectorRecord& cConnectorRecord::operator=(const cConnectorRecord& source) {
  CopyFrom(source);
  return *this;
}

int32_t cConnectorRecord::Assign(const cSerializable* source, bool exactOnly, bool checkOnly) {
  if (!source->IsBasedOn(eSerId)) return exactOnly ? kErrOtherType : kErrCannotAssign;
  if (checkOnly) return kOk;
  return CopyFrom(static_cast<const cConnectorRecord&>(*source));
}

int32_t cConnectorRecord::CopyFrom(const cConnectorRecord& source) {
  if (this == &source) return kOk;
  // A record with the new class and id over the old bytes would be a
  // different message: everything that can fail is done first.
  cSerObj<> copied;
  if (source.payload && !copied.assign(source.payload.get())) return kErrNoStorage;
  if (bytes.reserve(source.bytes.size()) < 0) return kErrNoStorage;
  messageClass = source.messageClass;
  messageId = source.messageId;
  time = source.time;
  std::swap(payload.m_ptr, copied.m_ptr);
  bytes.assign(source.bytes);
  return kOk;
}

cRecString MakeRecStringFromNarrow(const char* text) {
  cRecString made;
  if (text != nullptr) made.assign(text, kCodePageProductNarrow, 0);
  return made;
}
