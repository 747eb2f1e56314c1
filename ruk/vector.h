// ruk::vector_t: the framework's allocator-aware vector. Element storage
// comes from the held ruk::IAllocator, or from the process heap when none is
// held; elements are constructed and destroyed in place. The layout {begin,
// end, end of capacity, allocator} is a contract with the product (16 bytes
// inside product records).
//
// Growth: reserve(n) allocates exactly n elements; appending k elements to a
// full vector allocates the larger of twice the size and size + k.
// Memory exhaustion throws std::bad_alloc ("bad allocation"), at() out of
// range std::out_of_range ("ruk::vector_t::at()"), sizes past the limit
// std::length_error ("vector::reserve"). A vector of ruk::objptr_t holds one
// reference per element.
//
// Threading: a vector belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "ruk/allocation.h"
#include "ruk/interfaces.h"
#include "ruk/objptr.h"

namespace ruk {

template <class T>
class vector_t {
 public:
  using value_type = T;
  using size_type = std::uint32_t;
  using iterator = T*;
  using const_iterator = const T*;
  using reference = T&;
  using const_reference = const T&;

  explicit vector_t(IAllocator* allocator = nullptr) noexcept : m_allocator(allocator) {}
  // Shares the source's allocator and copies the elements. The copy is built
  // aside: a constructor that throws never runs its destructor, so a failed
  // allocation or element copy would otherwise leak what was built so far.
  vector_t(const vector_t& other) : m_allocator(other.m_allocator) {
    vector_t built(other.m_allocator.get());
    built.reserve(other.size());
    for (const T& item : other) built.EmplaceAtEnd(item);
    swap(built);
  }
  vector_t(vector_t&& other) noexcept { swap(other); }
  ~vector_t() { Release(); }

  vector_t& operator=(const vector_t& other) {
    if (this != &other) {
      vector_t copy(other);
      swap(copy);
    }
    return *this;
  }
  vector_t& operator=(vector_t&& other) noexcept {
    if (this != &other) {
      vector_t taken(std::move(other));
      swap(taken);
    }
    return *this;
  }

  size_type size() const noexcept { return static_cast<size_type>(m_end - m_begin); }
  size_type capacity() const noexcept { return static_cast<size_type>(m_capacityEnd - m_begin); }
  bool empty() const noexcept { return m_begin == m_end; }
  static constexpr size_type max_size() noexcept { return static_cast<size_type>(0xFFFFFFFFu / sizeof(T)); }
  IAllocator* get_allocator() const noexcept { return m_allocator.get(); }

  iterator begin() noexcept { return m_begin; }
  iterator end() noexcept { return m_end; }
  const_iterator begin() const noexcept { return m_begin; }
  const_iterator end() const noexcept { return m_end; }
  T* data() noexcept { return m_begin; }
  const T* data() const noexcept { return m_begin; }
  T& operator[](size_type i) noexcept { return m_begin[i]; }
  const T& operator[](size_type i) const noexcept { return m_begin[i]; }
  T& at(size_type i) {
    if (i >= size()) throw std::out_of_range("ruk::vector_t::at()");
    return m_begin[i];
  }
  const T& at(size_type i) const {
    if (i >= size()) throw std::out_of_range("ruk::vector_t::at()");
    return m_begin[i];
  }
  T& front() noexcept { return *m_begin; }
  T& back() noexcept { return m_end[-1]; }
  const T& front() const noexcept { return *m_begin; }
  const T& back() const noexcept { return m_end[-1]; }

  void reserve(size_type n) {
    if (n > max_size()) throw std::length_error("vector::reserve");
    if (n > capacity()) Reallocate(n);
  }

  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(std::move(value)); }
  template <class... A>
  T& emplace_back(A&&... args) {
    if (m_end == m_capacityEnd) {
      // The value may be an element of this vector: build it before growing.
      T value(std::forward<A>(args)...);
      GrowFor(1);
      return EmplaceAtEnd(std::move(value));
    }
    return EmplaceAtEnd(std::forward<A>(args)...);
  }
  // Appends n copies of the value.
  void append(size_type n, const T& value) {
    if (n == 0) return;
    if (n > static_cast<size_type>(m_capacityEnd - m_end)) {
      T copy(value);
      GrowFor(n);
      for (size_type i = 0; i < n; ++i) EmplaceAtEnd(copy);
    } else {
      for (size_type i = 0; i < n; ++i) EmplaceAtEnd(value);
    }
  }
  // Appends copies of a range outside this vector.
  template <class It, class = std::enable_if_t<!std::is_integral<It>::value>>
  void append(It first, It last) {
    const size_type n = static_cast<size_type>(std::distance(first, last));
    if (n > static_cast<size_type>(m_capacityEnd - m_end)) GrowFor(n);
    for (; first != last; ++first) EmplaceAtEnd(*first);
  }
  // Grows with value-initialised elements or cuts to n.
  void resize(size_type n) {
    if (n < size()) {
      erase(m_begin + n, m_end);
      return;
    }
    if (n > capacity()) GrowFor(n - size());
    while (size() < n) EmplaceAtEnd();
  }

  // Inserts before pos; a full vector copies prefix, new element and suffix
  // into a new block.
  iterator insert(const_iterator pos, const T& value) { return emplace(pos, value); }
  iterator insert(const_iterator pos, T&& value) { return emplace(pos, std::move(value)); }
  template <class... A>
  iterator emplace(const_iterator pos, A&&... args) {
    const size_type index = static_cast<size_type>(pos - m_begin);
    T value(std::forward<A>(args)...);
    if (m_end == m_capacityEnd) {
      InsertGrowing(index, std::move(value));
    } else if (index == size()) {
      EmplaceAtEnd(std::move(value));
    } else {
      EmplaceAtEnd(std::move(m_end[-1]));
      std::move_backward(m_begin + index, m_end - 2, m_end - 1);
      m_begin[index] = std::move(value);
    }
    return m_begin + index;
  }

  iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    T* f = m_begin + (first - m_begin);
    T* l = m_begin + (last - m_begin);
    if (f == l) return f;
    T* newEnd = std::move(l, m_end, f);
    DestroyRange(newEnd, m_end);
    m_end = newEnd;
    return f;
  }
  void pop_back() noexcept {
    --m_end;
    m_end->~T();
  }
  void clear() noexcept {
    DestroyRange(m_begin, m_end);
    m_end = m_begin;
  }

  void swap(vector_t& other) noexcept {
    std::swap(m_begin, other.m_begin);
    std::swap(m_end, other.m_end);
    std::swap(m_capacityEnd, other.m_capacityEnd);
    m_allocator.swap(other.m_allocator);
  }

 private:
  template <class... A>
  T& EmplaceAtEnd(A&&... args) {
    ::new (static_cast<void*>(m_end)) T(std::forward<A>(args)...);
    return *m_end++;
  }

  static void DestroyRange(T* first, T* last) noexcept {
    if (!std::is_trivially_destructible<T>::value) {
      for (; first != last; ++first) first->~T();
    }
  }

  // The element count for k more elements: the larger of twice the size and
  // size + k, within the limit.
  size_type GrownCapacity(size_type k) const {
    const size_type n = size();
    if (k > max_size() - n) throw std::length_error("vector::reserve");
    std::uint64_t capacity = 2ull * n;
    if (capacity < static_cast<std::uint64_t>(n) + k) capacity = static_cast<std::uint64_t>(n) + k;
    if (capacity > max_size()) capacity = max_size();
    return static_cast<size_type>(capacity);
  }

  void GrowFor(size_type k) { Reallocate(GrownCapacity(k)); }

  T* AllocateElements(size_type n) {
    return static_cast<T*>(detail::AllocateBlock(m_allocator.get(), static_cast<std::size_t>(n) * sizeof(T)));
  }

  // Moves (or copies, when moving may throw) the elements into a block of n.
  void Reallocate(size_type n) {
    T* block = AllocateElements(n);
    T* out = block;
    try {
      for (T* p = m_begin; p != m_end; ++p, ++out) ::new (static_cast<void*>(out)) T(std::move_if_noexcept(*p));
    } catch (...) {
      DestroyRange(block, out);
      detail::FreeBlock(m_allocator.get(), block);
      throw;
    }
    Adopt(block, out, n);
  }

  void InsertGrowing(size_type index, T&& value) {
    const size_type n = GrownCapacity(1);
    T* block = AllocateElements(n);
    T* out = block;
    try {
      for (T* p = m_begin; p != m_begin + index; ++p, ++out) ::new (static_cast<void*>(out)) T(std::move_if_noexcept(*p));
      ::new (static_cast<void*>(out)) T(std::move(value));
      ++out;
      for (T* p = m_begin + index; p != m_end; ++p, ++out) ::new (static_cast<void*>(out)) T(std::move_if_noexcept(*p));
    } catch (...) {
      DestroyRange(block, out);
      detail::FreeBlock(m_allocator.get(), block);
      throw;
    }
    Adopt(block, out, n);
  }

  void Adopt(T* block, T* end, size_type n) noexcept {
    DestroyRange(m_begin, m_end);
    detail::FreeBlock(m_allocator.get(), m_begin);
    m_begin = block;
    m_end = end;
    m_capacityEnd = block + n;
  }

  void Release() noexcept {
    DestroyRange(m_begin, m_end);
    detail::FreeBlock(m_allocator.get(), m_begin);
    m_begin = m_end = m_capacityEnd = nullptr;
  }

  T* m_begin = nullptr;
  T* m_end = nullptr;
  T* m_capacityEnd = nullptr;
  objptr_t<IAllocator> m_allocator;
};

template <class T>
void swap(vector_t<T>& a, vector_t<T>& b) noexcept {
  a.swap(b);
}

static_assert(sizeof(vector_t<int>) == 16, "vector_t is 16 bytes inside product records");

}  // namespace ruk
