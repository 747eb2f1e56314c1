/*
 * Formats trace text straight into a buffer obtained from the tracer and hands it over in one
 * Write on close. Insertions converge on PutPadded, which works out the padding, has Reserve make
 * room, and then appends the pieces. Manipulators only change the flags that later insertions
 * read. Without a tracer, insertions are dropped silently.
 */
#include "ruk/trace_stream.h"

#include <cstring>

namespace ruk {

trace_stream_t::trace_stream_t(ITracer* tracer, std::uint32_t level) noexcept : m_tracer(tracer) {
  if (!m_tracer) return;
  // Without a first buffer the stream drops everything and never writes.
  if (Failed(m_tracer->GetBuffer(level, &m_buffer, m_capacity)) || !m_buffer) {
    m_buffer = nullptr;
    // An empty tracer is what makes Reserve refuse later insertions.
    m_tracer.reset();
  }
}

void trace_stream_t::close() noexcept {
  if (m_tracer && m_buffer) m_tracer->Write(m_buffer, m_length);
  m_buffer = nullptr;
  m_length = 0;
  // Clearing the tracer makes a second close do nothing and later insertions vanish.
  m_tracer.reset();
}

bool trace_stream_t::Reserve(std::uint32_t k) noexcept {
  if (!m_tracer) return false;
  const std::uint32_t needed = m_length + k;
  // A sum that wrapped past 32 bits comes out smaller than the current length.
  if (needed < m_length) return false;
  if (needed <= m_capacity && m_buffer) return true;
  // Doubles, but stops at the 32-bit maximum. With capacity 100, a need of 120 gives 200, and a
  // need of 300 gives 300.
  std::uint32_t capacity = m_capacity > 0x7FFFFFFFu ? 0xFFFFFFFFu : 2 * m_capacity;
  if (capacity < needed) capacity = needed;
  // The length stays as it is on success, so the new buffer must already hold the text written so
  // far.
  if (Failed(m_tracer->GetBuffer(kEnlargeLevel, &m_buffer, capacity)) || !m_buffer) {
    // The text so far is lost, but the tracer is kept, so a later insertion asks for a buffer
    // again.
    m_length = 0;
    m_capacity = 0;
    return false;
  }
  m_capacity = capacity;
  return true;
}

// Does no bounds check; the caller must have reserved the room.
void trace_stream_t::Put(const char* text, std::uint32_t length) noexcept {
  std::memcpy(m_buffer + m_length, text, length);
  m_length += length;
}

void trace_stream_t::PutFill(std::uint32_t count) noexcept {
  std::memset(m_buffer + m_length, m_fill, count);
  m_length += count;
}

void trace_stream_t::PutPadded(const char* prefix, std::uint32_t prefixLength, const char* body,
                               std::uint32_t bodyLength) noexcept {
  const std::uint32_t content = prefixLength + bodyLength;
  // Width 8 with 5 characters of content gives 3 fill characters; a zero, negative or too small
  // width gives none.
  const std::uint32_t pad =
      m_width > 0 && static_cast<std::uint32_t>(m_width) > content ? static_cast<std::uint32_t>(m_width) - content : 0;
  // The width serves one insertion only and is spent even when Reserve fails.
  m_width = 0;
  if (!Reserve(content + pad)) return;
  const std::uint32_t adjust = m_flags & kAdjustField;
  if (adjust != kLeft && adjust != kInternal) PutFill(pad);
  Put(prefix, prefixLength);
  // Internal padding goes between prefix and body: -42 at width 5 with fill '0' becomes "-0042".
  if (adjust == kInternal) PutFill(pad);
  Put(body, bodyLength);
  if (adjust == kLeft) PutFill(pad);
}

trace_stream_t& trace_stream_t::write(const char* text, std::uint32_t length) noexcept {
  PutPadded("", 0, text, length);
  return *this;
}

// A null pointer counts as empty text, which is still padded to the width.
trace_stream_t& trace_stream_t::operator<<(const char* text) noexcept {
  return write(text ? text : "", text ? static_cast<std::uint32_t>(std::strlen(text)) : 0);
}

trace_stream_t& trace_stream_t::operator<<(const std::string& text) noexcept {
  return write(text.data(), static_cast<std::uint32_t>(text.size()));
}

trace_stream_t& trace_stream_t::operator<<(std::int32_t value) noexcept {
  static const char kDigits[] = "0123456789abcdef";
  std::uint32_t base = 10;
  if (m_flags & kOct) base = 8;
  if (m_flags & kHex) base = 16;
  const char* prefix = "";
  std::uint32_t magnitude = static_cast<std::uint32_t>(value);
  // Only decimal shows a sign; in hex, -1 prints its bit pattern, ffffffff.
  if (base == 10 && value < 0) {
    prefix = "-";
    // Unsigned negation also holds for the smallest value: -2147483648 yields 2147483648 without
    // signed overflow.
    magnitude = 0u - magnitude;
  } else if (m_flags & kShowBase) {
    if (base == 16) prefix = "0x";
    if (base == 8) prefix = "0";
  }
  // Large enough for the longest case, 11 octal digits.
  char digits[16];
  char* end = digits + sizeof(digits);
  char* p = end;
  // Digits are produced from the last to the first, and the body runs at least once, so 0 prints
  // as "0".
  do {
    *--p = kDigits[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  PutPadded(prefix, static_cast<std::uint32_t>(std::strlen(prefix)), p, static_cast<std::uint32_t>(end - p));
  return *this;
}

trace_stream_t& trace_stream_t::operator<<(std::ios_base& (*manipulator)(std::ios_base&)) noexcept {
  using M = std::ios_base& (*)(std::ios_base&);
  // The manipulator is recognised by its address and never called; an unknown one changes nothing.
  const M m = manipulator;
  if (m == static_cast<M>(std::hex)) {
    m_flags = (m_flags & ~kBaseField) | kHex;
  } else if (m == static_cast<M>(std::oct)) {
    m_flags = (m_flags & ~kBaseField) | kOct;
  } else if (m == static_cast<M>(std::dec)) {
    m_flags = (m_flags & ~kBaseField) | kDec;
  } else if (m == static_cast<M>(std::showbase)) {
    m_flags |= kShowBase;
  } else if (m == static_cast<M>(std::left)) {
    m_flags = (m_flags & ~kAdjustField) | kLeft;
  } else if (m == static_cast<M>(std::right)) {
    m_flags = (m_flags & ~kAdjustField) | kRight;
  } else if (m == static_cast<M>(std::internal)) {
    m_flags = (m_flags & ~kAdjustField) | kInternal;
  } else if (m == static_cast<M>(std::fixed)) {
    m_flags = (m_flags & ~kFloatField) | kFixed;
  } else if (m == static_cast<M>(std::scientific)) {
    m_flags = (m_flags & ~kFloatField) | kScientific;
  }
  return *this;
}

}  // namespace ruk
