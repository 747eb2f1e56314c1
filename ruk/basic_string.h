// ruk::basic_string_t: the framework's allocator-aware string, 16-bit
// (string16_t, the text type of every framework interface) or 8-bit
// (string8_t). Up to 7 wide or 15 narrow characters live in the inline
// buffer; longer texts take a heap block from the held ruk::IAllocator, or
// from the process heap when none is held, and give it back there. The text is
// always NUL-terminated. The layout is a contract with the product (the string
// sits inside records exchanged with it): 32 bytes, fields in the order below.
//
// Copies share the source's allocator (one more reference); assigning a
// string that holds another allocator leaves the target holding the source's.
// Memory exhaustion throws std::bad_alloc ("bad allocation"), length limits
// std::length_error.
//
// Threading: a string belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "ruk/allocation.h"
#include "ruk/interfaces.h"
#include "ruk/objptr.h"

namespace ruk {
namespace detail {

template <class Ch>
struct string_limit;
// The length a string must stay below.
template <>
struct string_limit<wchar_t> {
  static constexpr std::uint32_t value = 0x7FFFFFFFu;
};
template <>
struct string_limit<char> {
  static constexpr std::uint32_t value = 0xFFFFFFFEu;
};

}  // namespace detail

template <class Ch>
class basic_string_t {
 public:
  using value_type = Ch;
  using size_type = std::uint32_t;
  using iterator = Ch*;
  using const_iterator = const Ch*;

  static constexpr size_type kInlineCapacity = 16 / sizeof(Ch) - 1;

  explicit basic_string_t(IAllocator* allocator = nullptr) noexcept : m_allocator(allocator) {
    m_inline[0] = Ch();
  }
  // A null text gives the empty string.
  basic_string_t(const Ch* text, IAllocator* allocator = nullptr) : basic_string_t(allocator) {
    if (text) append(text, static_cast<size_type>(std::char_traits<Ch>::length(text)));
  }
  basic_string_t(const Ch* first, const Ch* last, IAllocator* allocator = nullptr)
      : basic_string_t(allocator) {
    append(first, static_cast<size_type>(last - first));
  }
  basic_string_t(const basic_string_t& other) : basic_string_t(other.m_allocator.get()) {
    append(other.m_data, other.m_length);
  }
  basic_string_t(basic_string_t&& other) noexcept : basic_string_t() { swap(other); }
  ~basic_string_t() { FreeHeapBlock(); }

  basic_string_t& operator=(const basic_string_t& other) {
    if (this == &other) return *this;
    if (m_allocator.get() == other.m_allocator.get()) return assign(other.m_data, other.m_length);
    basic_string_t copy(other);
    swap(copy);
    return *this;
  }
  basic_string_t& operator=(basic_string_t&& other) noexcept {
    if (this != &other) {
      basic_string_t taken(std::move(other));
      swap(taken);
    }
    return *this;
  }
  basic_string_t& operator=(const Ch* text) { return assign(text); }

  const Ch* c_str() const noexcept { return m_data; }
  const Ch* data() const noexcept { return m_data; }
  Ch* data() noexcept { return m_data; }
  size_type size() const noexcept { return m_length; }
  size_type length() const noexcept { return m_length; }
  size_type capacity() const noexcept { return m_capacity; }
  bool empty() const noexcept { return m_length == 0; }
  iterator begin() noexcept { return m_data; }
  iterator end() noexcept { return m_data + m_length; }
  const_iterator begin() const noexcept { return m_data; }
  const_iterator end() const noexcept { return m_data + m_length; }
  Ch& operator[](size_type i) noexcept { return m_data[i]; }
  const Ch& operator[](size_type i) const noexcept { return m_data[i]; }
  IAllocator* get_allocator() const noexcept { return m_allocator.get(); }
  // True while the text lives in the inline buffer (no heap block held).
  bool is_inline() const noexcept { return m_data == m_inline; }

  // The text may lie inside this string: the old block outlives the copy.
  basic_string_t& append(const Ch* text, size_type count) {
    if (count == 0) return *this;
    detail::allocated_block oldBlock;
    reserve_extra(count, &oldBlock);
    std::memmove(m_data + m_length, text, count * sizeof(Ch));
    m_length += count;
    m_data[m_length] = Ch();
    return *this;
  }
  basic_string_t& append(const Ch* text) {
    return text ? append(text, static_cast<size_type>(std::char_traits<Ch>::length(text))) : *this;
  }
  basic_string_t& append(const basic_string_t& other) { return append(other.m_data, other.m_length); }
  basic_string_t& append(size_type count, Ch ch) {
    if (count == 0) return *this;
    reserve_extra(count);
    for (size_type i = 0; i < count; ++i) m_data[m_length + i] = ch;
    m_length += count;
    m_data[m_length] = Ch();
    return *this;
  }
  void push_back(Ch ch) { append(1, ch); }

  basic_string_t& assign(const Ch* text) {
    return assign(text, text ? static_cast<size_type>(std::char_traits<Ch>::length(text)) : 0);
  }
  // The old text is never copied when the block is replaced; the new text may
  // lie inside this string.
  basic_string_t& assign(const Ch* text, size_type count) {
    detail::allocated_block oldBlock;
    if (count > m_length) resize_extra_at(count - m_length, 0, m_length, &oldBlock);
    if (count) std::memmove(m_data, text, count * sizeof(Ch));
    m_length = count;
    m_data[m_length] = Ch();
    return *this;
  }

  // New characters are NUL.
  void resize(size_type n) {
    if (n > m_length) {
      append(n - m_length, Ch());
    } else {
      m_length = n;
      m_data[m_length] = Ch();
    }
  }
  void clear() noexcept {
    m_length = 0;
    m_data[0] = Ch();
  }

  // Exchanges allocators, lengths, capacities and buffers; inline text moves
  // into the other side's inline buffer.
  void swap(basic_string_t& other) noexcept {
    const bool thisInline = is_inline();
    const bool otherInline = other.is_inline();
    Ch saved[kInlineCapacity + 1];
    std::memcpy(saved, m_inline, sizeof(saved));
    std::memcpy(m_inline, other.m_inline, sizeof(saved));
    std::memcpy(other.m_inline, saved, sizeof(saved));
    Ch* thisData = m_data;
    m_data = otherInline ? m_inline : other.m_data;
    other.m_data = thisInline ? other.m_inline : thisData;
    std::swap(m_length, other.m_length);
    std::swap(m_capacity, other.m_capacity);
    m_allocator.swap(other.m_allocator);
  }

  // Room for n more characters. Grows to the larger of twice the capacity and
  // length + n; the old heap block is freed, or handed to keepOld when the
  // caller still reads from it.
  void reserve_extra(size_type n, detail::allocated_block* keepOld = nullptr) {
    if (n <= m_capacity - m_length) return;
    if (n >= kLimit - m_length) throw std::length_error("ruk::basic_string_t::reserve_extra()");
    const size_type capacity = GrownCapacity(m_length + n);
    Ch* block = static_cast<Ch*>(detail::AllocateBlock(m_allocator.get(), (capacity + 1) * sizeof(Ch)));
    std::memcpy(block, m_data, (m_length + 1) * sizeof(Ch));
    ReplaceBlock(block, capacity, keepOld);
  }

  // Grows the string by n characters: those before position and after
  // position + count stay (the latter n places further right); the count
  // characters at position and the n new ones are left for the caller.
  void resize_extra_at(size_type n, size_type position, size_type count,
                       detail::allocated_block* keepOld = nullptr) {
    const size_type tail = m_length - position - count;
    if (n <= m_capacity - m_length) {
      std::memmove(m_data + position + count + n, m_data + position + count, tail * sizeof(Ch));
    } else {
      if (n >= kLimit - m_length) throw std::length_error("ruk::basic_string_t::resize_extra_at");
      const size_type capacity = GrownCapacity(m_length + n);
      Ch* block = static_cast<Ch*>(detail::AllocateBlock(m_allocator.get(), (capacity + 1) * sizeof(Ch)));
      std::memcpy(block, m_data, position * sizeof(Ch));
      std::memcpy(block + position + count + n, m_data + position + count, tail * sizeof(Ch));
      ReplaceBlock(block, capacity, keepOld);
    }
    m_length += n;
    m_data[m_length] = Ch();
  }

  // Compares count characters from position (cut to those that exist) with
  // the text: -1, 0 or 1; on equal prefixes the shorter side is smaller.
  int compare(size_type position, size_type count, const Ch* text, size_type textLength) const {
    if (position > m_length) throw std::out_of_range("ruk::basic_string_t::compare");
    if (count > m_length - position) count = m_length - position;
    const size_type common = count < textLength ? count : textLength;
    const int r = std::char_traits<Ch>::compare(m_data + position, text, common);
    if (r != 0) return r < 0 ? -1 : 1;
    if (count == textLength) return 0;
    return count < textLength ? -1 : 1;
  }
  int compare(const basic_string_t& other) const { return compare(0, m_length, other.m_data, other.m_length); }
  int compare(const Ch* text) const {
    return compare(0, m_length, text, static_cast<size_type>(std::char_traits<Ch>::length(text)));
  }

 private:
  static constexpr size_type kLimit = detail::string_limit<Ch>::value;

  size_type GrownCapacity(size_type needed) const noexcept {
    // Twice the capacity, but never past the limit, so (capacity + 1)
    // characters always fit in a 32-bit size.
    std::uint64_t capacity = 2ull * m_capacity;
    if (capacity < needed) capacity = needed;
    if (capacity > kLimit - 1) capacity = kLimit - 1;
    return static_cast<size_type>(capacity);
  }

  void ReplaceBlock(Ch* block, size_type capacity, detail::allocated_block* keepOld) noexcept {
    Ch* old = is_inline() ? nullptr : m_data;
    m_data = block;
    m_capacity = capacity;
    if (!old) return;
    if (keepOld)
      keepOld->reset(old, m_allocator.get());
    else
      detail::FreeBlock(m_allocator.get(), old);
  }

  void FreeHeapBlock() noexcept {
    if (!is_inline()) detail::FreeBlock(m_allocator.get(), m_data);
    m_data = m_inline;
    m_capacity = kInlineCapacity;
    m_length = 0;
    m_inline[0] = Ch();
  }

  Ch* m_data = m_inline;
  size_type m_length = 0;
  size_type m_capacity = kInlineCapacity;
  objptr_t<IAllocator> m_allocator;
  Ch m_inline[kInlineCapacity + 1];
};

template <class Ch>
void swap(basic_string_t<Ch>& a, basic_string_t<Ch>& b) noexcept {
  a.swap(b);
}

using string16_t = basic_string_t<wchar_t>;
using string8_t = basic_string_t<char>;

static_assert(sizeof(string16_t) == 32, "string16_t is 32 bytes inside product records");
static_assert(sizeof(string8_t) == 32, "the narrow string has the same layout");

}  // namespace ruk

using string16_t = ruk::string16_t;
