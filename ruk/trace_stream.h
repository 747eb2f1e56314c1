// ruk::trace_stream_t: the formatted output stream that writes one trace line
// straight into a buffer lent by a ruk::ITracer. Opening asks the tracer for
// a 512-byte buffer at the line's level; closing hands the buffer back with
// Write. A stream that got no buffer drops everything and never writes; a
// failed enlargement drops the output that did not fit. The tracer never
// makes it throw.
//
// Integer output follows the flags (dec, hex, oct, showbase, adjustment) with
// lower-case digits; the width is reset after every output.
//
// Threading: a stream lives on one thread for one line.
#pragma once

#include <cstdint>
#include <ios>
#include <string>

#include "ruk/interfaces.h"
#include "ruk/objptr.h"

namespace ruk {

class trace_stream_t {
 public:
  // Flag bits, as the standard stream flags number them.
  static constexpr std::uint32_t kSkipWs = 0x0001;
  static constexpr std::uint32_t kShowBase = 0x0008;
  static constexpr std::uint32_t kLeft = 0x0040;
  static constexpr std::uint32_t kRight = 0x0080;
  static constexpr std::uint32_t kInternal = 0x0100;
  static constexpr std::uint32_t kDec = 0x0200;
  static constexpr std::uint32_t kOct = 0x0400;
  static constexpr std::uint32_t kHex = 0x0800;
  static constexpr std::uint32_t kScientific = 0x1000;
  static constexpr std::uint32_t kFixed = 0x2000;
  static constexpr std::uint32_t kAdjustField = kLeft | kRight | kInternal;
  static constexpr std::uint32_t kBaseField = kDec | kOct | kHex;
  static constexpr std::uint32_t kFloatField = kScientific | kFixed;

  static constexpr std::uint32_t kInitialCapacity = 512;
  static constexpr std::uint32_t kEnlargeLevel = 1000;

  trace_stream_t(ITracer* tracer, std::uint32_t level) noexcept;
  trace_stream_t(const trace_stream_t&) = delete;
  trace_stream_t& operator=(const trace_stream_t&) = delete;
  ~trace_stream_t() { close(); }

  // Hands the buffer back (when one is held) and releases the tracer.
  void close() noexcept;

  trace_stream_t& write(const char* text, std::uint32_t length) noexcept;
  trace_stream_t& operator<<(const char* text) noexcept;
  trace_stream_t& operator<<(const std::string& text) noexcept;
  trace_stream_t& operator<<(std::int32_t value) noexcept;
  // hex, oct, dec, showbase, left, right, internal, fixed and scientific;
  // any other manipulator is ignored.
  trace_stream_t& operator<<(std::ios_base& (*manipulator)(std::ios_base&)) noexcept;

  std::uint32_t flags() const noexcept { return m_flags; }
  std::uint32_t length() const noexcept { return m_length; }

 private:
  bool Reserve(std::uint32_t k) noexcept;
  void PutPadded(const char* prefix, std::uint32_t prefixLength, const char* body,
                 std::uint32_t bodyLength) noexcept;
  void Put(const char* text, std::uint32_t length) noexcept;
  void PutFill(std::uint32_t count) noexcept;

  objptr_t<ITracer> m_tracer;
  char* m_buffer = nullptr;
  std::uint32_t m_capacity = kInitialCapacity;
  std::uint32_t m_length = 0;
  std::uint32_t m_flags = kSkipWs | kDec;
  std::int32_t m_precision = 6;
  std::int32_t m_width = 0;
  char m_fill = ' ';
};

}  // namespace ruk
