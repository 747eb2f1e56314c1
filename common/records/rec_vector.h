// Record vectors: arrays of elements on the framework root heap, with the
// layout the framework works on (data, bytes used, bytes allocated). A
// default vector is all zero. The move policy says how elements move when
// the array is reallocated: cSimpleMover as raw bytes (plain numbers,
// holders), cCtrFactory by constructing each element at its new place and
// releasing the old one (strings, records).
//
// Growth, copies and releases follow the framework's rules; results are
// framework results. A vector is not synchronised: one thread at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "common/records/framework_services.h"
#include "common/records/rec_string.h"

template <class T>
struct tMemChunkT {
  T* m_data = nullptr;
  uint32_t m_used = 0;       // bytes in use
  uint32_t m_allocated = 0;  // bytes allocated
};

struct cSimpleMover {
  template <class T>
  static void Move(T* to, T* from, uint32_t count) {
    if (count != 0) std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), count * sizeof(T));
  }
};

struct cCtrFactory {
  // Each element is built at its new place from the old one, which is then
  // released. Building by move takes a string's buffer instead of copying
  // it, so a heap failure in the middle of a growth cannot lose a text.
  // A record kept in a vector therefore needs a move constructor that
  // cannot fail and leaves the source empty: without one the growth would
  // fall back on copies, which allocate and can lose what they copy.
  template <class T>
  static void Move(T* to, T* from, uint32_t count) {
    static_assert(std::is_nothrow_move_constructible_v<T>,
                  "an element moved by construction needs a noexcept move constructor");
    for (uint32_t i = 0; i < count; ++i) {
      new (to + i) T(std::move(from[i]));
      from[i].~T();
    }
  }
};

namespace qvr::records {

template <class T, class = void>
struct DefaultMover {
  using type = std::conditional_t<std::is_trivially_copyable_v<T>, cSimpleMover, cCtrFactory>;
};

// Copies one element into another; a string's copy reports a failed growth.
template <class T>
int32_t AssignElement(T& destination, const T& source) {
  destination = source;
  return kOk;
}
inline int32_t AssignElement(cRecString& destination, const cRecString& source) {
  return destination.assign(source, 0, kWholeText);
}

}  // namespace qvr::records

// The policy chosen by the element type, looked up only when elements move,
// so a record can hold a vector of its own type.
struct cDefaultMover {
  template <class T>
  static void Move(T* to, T* from, uint32_t count) {
    qvr::records::DefaultMover<T>::type::Move(to, from, count);
  }
};

template <class T, class Mover = cDefaultMover>
class cVector : public tMemChunkT<T> {
 public:
  cVector() = default;
  cVector(const cVector& other) { assign(other); }
  // Moving takes the array; the source becomes a default vector. A record
  // that holds a vector moves this way when a vector of such records grows,
  // so the growth allocates nothing but the new array.
  cVector(cVector&& other) noexcept {
    this->m_data = other.m_data;
    this->m_used = other.m_used;
    this->m_allocated = other.m_allocated;
    other.m_data = nullptr;
    other.m_used = 0;
    other.m_allocated = 0;
  }
  // Record copies report nothing: a failed copy shows only in the vector.
  cVector& operator=(const cVector& other) {
    assign(other);
    return *this;
  }
  ~cVector() { clear(); }

  uint32_t size() const { return this->m_used / sizeof(T); }
  uint32_t capacity() const { return this->m_allocated / sizeof(T); }
  bool empty() const { return this->m_used == 0; }
  T& operator[](uint32_t index) { return this->m_data[index]; }
  const T& operator[](uint32_t index) const { return this->m_data[index]; }
  T* begin() { return this->m_data; }
  T* end() { return this->m_data + size(); }
  const T* begin() const { return this->m_data; }
  const T* end() const { return this->m_data + size(); }

  // Exactly n elements allocated; the used size stays.
  int32_t reserve(uint32_t count) {
    if (capacity() >= count) return qvr::records::kOk;
    const uint64_t bytes = uint64_t{count} * sizeof(T);
    if (bytes > UINT32_MAX) return qvr::records::kErrNoStorage;
    void* block = nullptr;
    const int32_t result = qvr::records::HeapAlloc(&block, static_cast<uint32_t>(bytes));
    if (result < 0) return result;
    if (block == nullptr) return qvr::records::kErrNoStorage;
    T* old = this->m_data;
    Mover::Move(static_cast<T*>(block), old, size());
    if (old != nullptr) qvr::records::HeapFree(old);
    this->m_data = static_cast<T*>(block);
    this->m_allocated = static_cast<uint32_t>(bytes);
    return qvr::records::kOk;
  }

  // A default element, or a copy of the source, at the end; null when the
  // vector cannot grow.
  T* push_back(const T* source = nullptr) {
    if (this->m_used == this->m_allocated) {
      if (source == nullptr) return Grow() ? ConstructAtEnd() : nullptr;
      // The source may be one of this vector's own elements, which the
      // growth moves and frees: copy it aside first.
      T copy(*source);
      return Grow() ? ConstructAtEnd(std::move(copy)) : nullptr;
    }
    return source != nullptr ? ConstructAtEnd(*source) : ConstructAtEnd();
  }

  // An element-by-element copy of the other vector. An element whose copy
  // cannot grow does not stop the others; the failure is reported at the end.
  //
  // The other vector may live inside one of this vector's elements (a node
  // assigned one of its own children): growing or releasing this vector
  // would then free it mid-copy. So unless this vector is empty, the other
  // is first copied into a vector of its own, and this one is filled from
  // that copy; its elements keep their buffers where they are reused.
  int32_t assign(const cVector& other) {
    if (this == &other) return qvr::records::kOk;
    if (size() == 0) return AssignFrom(other, false);
    cVector aside;
    const int32_t reserved = aside.reserve(other.size());
    if (reserved < 0) return reserved;
    const int32_t copied = aside.AssignFrom(other, false);
    const int32_t filled = AssignFrom(aside, true);
    return filled < 0 ? filled : copied;
  }

  // Exchanges the two arrays; nothing is allocated, copied or freed.
  void swap(cVector& other) noexcept {
    std::swap(this->m_data, other.m_data);
    std::swap(this->m_used, other.m_used);
    std::swap(this->m_allocated, other.m_allocated);
  }

  // Every element released, the array freed, all three fields zeroed.
  // Without a framework root nothing can go back to the heap and nothing changes.
  void clear() {
    if (this->m_data == nullptr) {
      this->m_used = 0;
      this->m_allocated = 0;
      return;
    }
    if (qvr::records::BoundRoot() == nullptr) return;
    for (uint32_t i = 0, n = size(); i < n; ++i) this->m_data[i].~T();
    qvr::records::HeapFree(this->m_data);
    this->m_data = nullptr;
    this->m_used = 0;
    this->m_allocated = 0;
  }

 private:
  // Reserves 2n + 2 elements; false when the vector cannot grow.
  bool Grow() {
    const uint64_t grown = uint64_t{size()} * 2 + 2;
    return grown <= UINT32_MAX && reserve(static_cast<uint32_t>(grown)) >= 0;
  }

  template <class... Source>
  T* ConstructAtEnd(Source&&... source) {
    T* at = new (this->m_data + size()) T(std::forward<Source>(source)...);
    this->m_used += sizeof(T);
    return at;
  }

  // The element-by-element copy itself, from a vector that this one does not
  // own. With `take` the other's surplus elements are moved, not copied: the
  // other is a private copy about to go.
  int32_t AssignFrom(const cVector& other, bool take) {
    const int32_t reserved = reserve(other.size());
    if (reserved < 0) return reserved;
    int32_t result = qvr::records::kOk;
    const uint32_t mine = size();
    const uint32_t theirs = other.size();
    for (uint32_t i = 0; i < mine && i < theirs; ++i) {
      if (qvr::records::AssignElement(this->m_data[i], other.m_data[i]) < 0) result = qvr::records::kErrNoStorage;
    }
    for (uint32_t i = mine; i < theirs; ++i) {
      if (take) {
        new (this->m_data + i) T(std::move(other.m_data[i]));
        continue;
      }
      T* at = new (this->m_data + i) T();
      if (qvr::records::AssignElement(*at, other.m_data[i]) < 0) result = qvr::records::kErrNoStorage;
    }
    for (uint32_t i = theirs; i < mine; ++i) this->m_data[i].~T();
    this->m_used = other.m_used;
    return result;
  }
};
static_assert(sizeof(cVector<unsigned int>) == 12, "vectors are shared with the framework");
