// Holders of heap records: cSerObj<T> owns one record on the framework heap
// (null when empty) and creates, copies and destroys it only through the
// framework root's record services.
//
// cSerObj<cSerializable> takes a copy of any record: the copy is a new
// record, and the one held before is released once the copy exists. A typed holder cSerObj<T> (T a record type) takes
// only sources based on T's serid and copies them into a record of T's serid
// through that record's own Assign.
//
// A holder is not synchronised: one thread at a time.
#pragma once

#include <cstdint>
#include <type_traits>

#include "common/records/framework_services.h"
#include "common/records/rec_vector.h"
#include "common/records/ser_descriptor.h"
#include "common/records/serializable.h"

template <class T = cSerializable>
class cSerObj {
 public:
  static constexpr bool kTyped = !std::is_same_v<T, cSerializable>;

  cSerObj() = default;
  cSerObj(const cSerObj& source) { assign(source); }
  // Moving takes the held record; the source becomes empty. A record that
  // holds a holder moves this way when a vector of such records grows.
  cSerObj(cSerObj&& source) noexcept : m_ptr(source.m_ptr) { source.m_ptr = nullptr; }
  // Record copies report nothing: a failed copy shows only in the holder.
  cSerObj& operator=(const cSerObj& source) {
    if (this != &source) assign(source);
    return *this;
  }
  ~cSerObj() { Clear(); }

  T* get() const { return m_ptr; }
  T* operator->() const { return m_ptr; }
  explicit operator bool() const { return m_ptr != nullptr; }

  // True when the holder afterwards holds a copy of the source; a null source
  // empties the holder.
  bool assign(const cSerializable* source) {
    if (source == nullptr) {
      Clear();
      return true;
    }
    if constexpr (kTyped) {
      if (!source->IsBasedOn(T::eSerId)) return false;
      if (m_ptr == nullptr) {
        cSerializable* created = nullptr;
        if (qvr::records::CreateRecord(T::eSerId, &created) < 0 || created == nullptr) return false;
        m_ptr = static_cast<T*>(created);
      }
      return m_ptr->Assign(source, false, false) >= 0;
    } else {
      // The source may be owned by the held record (one of its nested
      // records): the copy is made aside before the held record goes.
      cSerializable* copy = nullptr;
      const int32_t result = qvr::records::CopyRecord(&copy, source);
      if (result < 0 || copy == nullptr) {
        if (copy != nullptr) qvr::records::DestroyRecord(copy);
        // A held record of another type would have made way for the copy.
        if (m_ptr != nullptr && m_ptr->GetSerId() != source->GetSerId()) Clear();
        return false;
      }
      T* old = m_ptr;
      m_ptr = static_cast<T*>(copy);
      if (old != nullptr) qvr::records::DestroyRecord(old);
      return true;
    }
  }
  template <class U>
  bool assign(const cSerObj<U>& source) {
    return assign(static_cast<const cSerializable*>(source.get()));
  }

  // The held record destroyed and a fresh one of serid created in its
  // place; the framework's result. kSerIdBase names no record: the holder
  // stays empty and 0x80000040 is returned. A typed holder refuses a serid
  // not based on T (0x80000046), empty.
  velda::result_t Recreate(uint32_t serid) {
    Clear();
    if (serid == kSerIdBase) return velda::kErrUnexpected;
    cSerializable* created = nullptr;
    const velda::result_t result = qvr::records::CreateRecord(serid, &created);
    if (result < 0 || created == nullptr) {
      if (created != nullptr) qvr::records::DestroyRecord(created);
      return result < 0 ? result : velda::kErrUnexpected;
    }
    if constexpr (kTyped) {
      if (!created->IsBasedOn(T::eSerId)) {
        qvr::records::DestroyRecord(created);
        return velda::kErrInvalidArgument;
      }
    }
    m_ptr = static_cast<T*>(created);
    return result;
  }

  // The held record destroyed through the framework root; the holder empty.
  void Clear() {
    if (m_ptr == nullptr) return;
    qvr::records::DestroyRecord(m_ptr);
    m_ptr = nullptr;
  }

  T* m_ptr = nullptr;
};
static_assert(sizeof(cSerObj<>) == 4, "holders are one pointer");

namespace qvr::records {
// Holders move in a vector as raw pointers.
template <class T>
struct DefaultMover<cSerObj<T>, void> {
  using type = cSimpleMover;
};
}  // namespace qvr::records
