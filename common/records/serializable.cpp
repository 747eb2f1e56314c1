/*
 * Gives the bare record base its behaviour, which is also where the calls of derived records end:
 * the serid test stops here, and assignment and copying are refused. Reset is the exception, as it
 * works for any record type through the descriptor's factory.
 */
#include "common/records/serializable.h"

#include "common/records/ser_descriptor.h"

using namespace qvr::records;

uint32_t cSerializable::GetSerId() const { return eSerId; }

bool cSerializable::IsBasedOn(uint32_t serid) const { return serid == eSerId; }

int32_t cSerializable::Assign(const cSerializable*, bool, bool) { return kErrCannotAssign; }

int32_t cSerializable::CopyTo(cSerializable*, bool) const { return kErrCannotAssign; }

uint32_t cSerializable::GetSize() const { return sizeof(cSerializable); }

uint32_t cSerializable::Reserved5() const { return 0; }

void cSerializable::Clear() {}

// Re-construction through the descriptor, so the framework's notion of a
// default record wins; the header word is the framework's and survives.
int32_t cSerializable::Reset() {
  // GetSerId is virtual, so this finds the descriptor of the record's actual type. Without a
  // factory the record stays untouched.
  const cSerDescriptor* descriptor = nullptr;
  const int32_t found = FindDescriptor(GetSerId(), &descriptor);
  if (found < 0 || descriptor == nullptr || descriptor->factory == nullptr) return found;
  // Kept aside because constructing the new record in the same memory sets the header word to 1.
  const uint32_t header = m_headerWord;
  cSerObjFactory* factory = descriptor->factory;
  factory->Destroy(this);
  factory->Construct(this, nullptr);
  m_headerWord = header;
  return kOk;
}

void cSerializable::OnStreamEvent(void*, uint32_t) {}

void cSerializable::OnStreamEvent2(void*, uint32_t) {}

void* cSerializable::GetAdaptedObject() { return nullptr; }

const void* cSerializable::GetAdaptedObjectConst() const { return nullptr; }
