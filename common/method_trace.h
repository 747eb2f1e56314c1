// Method traces and marked trace formats.
//
// TRACE_METHOD formats its message with the wide boost::format and traces it
// through `Trace` under a format naming the module tag and the method, as
// "CON\t[ApsObjectsManager::IsApsObject] %S". A format error becomes the
// line "Trace format error: '<error>' at <file>:<line>" instead; nothing
// escapes the macro.
//
// TRACE_MARKED_FORMAT gives a format stored behind the framework's 8-byte
// trace marker, with a quoted module tag; `Trace` hands it on unchanged.
//
//   TRACE_METHOD(300, "CON", "ApsObjectsManager::IsApsObject", L"id %1%, size %2%", id, size);
//   Trace(g_root, 350, TRACE_MARKED_FORMAT("\"CON\"\t[FLE] Failed to get encryption status."));
//
// Callable from any thread.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include <boost/format.hpp>

#include "common/records/framework_binding.h"

// The bytes that precede a marked format.
#define TRACE_FORMAT_MARKER "\x01\xD8\xAD\xFE\x9F\xDA\xC9\xBF"
constexpr unsigned kTraceFormatMarkerSize = 8;

#define TRACE_MARKED_FORMAT(text) (TRACE_FORMAT_MARKER text)

namespace method_trace {

// The message text: the wide format filled with the arguments in order. (Not
// FormatMessage: windows.h makes that name a macro in the units
// that include it and not in the others.)
template <class... Args>
std::wstring FormatTraceMessage(const wchar_t* format, const Args&... args) {
  boost::wformat formatter(format);
  (void)std::initializer_list<int>{((void)(formatter % args), 0)...};
  return formatter.str();
}

// Traces "Trace format error: '<what>' at <file>:<line>" at the level.
void TraceFormatError(uint32_t level, const char* what, const char* file, int line);

template <class... Args>
void TraceMethod(uint32_t level, const char* methodFormat, const char* file, int line,
                 const wchar_t* format, const Args&... args) {
  try {
    std::wstring message = FormatTraceMessage(format, args...);
    Trace(g_root, level, methodFormat, message.c_str());
  } catch (const boost::io::format_error& error) {
    TraceFormatError(level, error.what(), file, line);
  } catch (...) {
    // A trace must never take its caller down.
  }
}

}  // namespace method_trace

// level, module tag ("CON"), class and method ("Class::Method"), a wide
// boost::format text and its arguments.
#define TRACE_METHOD(level, module, method, ...) \
  ::method_trace::TraceMethod((level), module "\t[" method "] %S", __FILE__, __LINE__, __VA_ARGS__)
