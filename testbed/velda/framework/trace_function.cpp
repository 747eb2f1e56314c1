#include "testbed/velda/framework/trace_function.h"

#include <cstdio>
#include <cstring>
#include <deque>

#include "sdk/velda/ids.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/framework/functions.h"
#include "testbed/velda/framework/root.h"

namespace velda::testbed {
namespace {

// Enough for any test; a long demo run keeps the newest lines.
constexpr size_t kMaxKeptLines = 20000;
constexpr size_t kMaxLineBytes = 1 << 20;

std::deque<TraceLine>& Lines() {
  static auto* lines = new std::deque<TraceLine>;
  return *lines;
}

void ResetLines() { Lines().clear(); }
StateHooks hooks(&ResetLines, nullptr);

FunctionRegistrar registrar(kPluginCore, kFnTrace, &TraceFunction);

// "%terr" takes one 32-bit result from the arguments, as "%08x" does, so the
// format is rewritten and then formatted by msvcrt in one pass.
std::string RewriteFramePlaceholders(const char* format) {
  std::string out;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      out += *p;
    } else if (p[1] == '%') {
      out += "%%";
      ++p;
    } else if (std::strncmp(p + 1, "terr", 4) == 0) {
      out += "0x%08x";
      p += 4;
    } else {
      out += '%';
    }
  }
  return out;
}

}  // namespace

std::string FormatTraceText(const char* format, va_list args) {
  if (!format) return std::string();
  // Formats stored behind the 8-byte marker are formatted from the text after it.
  static const char kMarker[] = "\x01\xD8\xAD\xFE\x9F\xDA\xC9\xBF";
  if (std::strncmp(format, kMarker, sizeof(kMarker) - 1) == 0) format += sizeof(kMarker) - 1;
  std::string rewritten = RewriteFramePlaceholders(format);
  std::vector<char> buffer(512);
  for (;;) {
    va_list copy;
    va_copy(copy, args);
    // msvcrt's formatter: Microsoft semantics for %s, %S, %ws and %I64x.
    int n = _vsnprintf(buffer.data(), buffer.size() - 1, rewritten.c_str(), copy);
    va_end(copy);
    if (n >= 0 && static_cast<size_t>(n) < buffer.size() - 1) return std::string(buffer.data(), n);
    if (buffer.size() >= kMaxLineBytes) {
      buffer.back() = '\0';
      return std::string(buffer.data());
    }
    buffer.resize(buffer.size() * 2);
  }
}

namespace {

result_t KeepAndDeliver(velda::IRoot* root, uint32_t level, const char* format, va_list args) {
  result_t forced;
  if (EnterCall(FunctionOp(kPluginCore, kFnTrace), root, {level}, format ? format : "", &forced)) return forced;
  Root& theRoot = TheRoot();
  if (root != static_cast<velda::IRoot*>(&theRoot) || !format) return kErrInvalidArgument;
  std::string text = FormatTraceText(format, args);
  velda::TraceOutputFn output = nullptr;
  {
    StateGuard guard(StateLock());
    if (Lines().size() >= kMaxKeptLines) Lines().pop_front();
    Lines().push_back(TraceLine{level, text});
    std::string bytes;
    if (theRoot.GetProperty(kPropTraceOutput, &bytes) && bytes.size() >= sizeof output)
      std::memcpy(&output, bytes.data(), sizeof output);
    if (level > theRoot.TraceLevel()) output = nullptr;
  }
  if (output) output(text.c_str(), 0, level);
  return kOk;
}

}  // namespace

result_t TraceFunction(velda::IRoot* root, uint32_t level, const char* format, va_list args) {
  return Guarded([&] { return KeepAndDeliver(root, level, format, args); });
}

std::vector<TraceLine> KeptTraceLines() {
  StateGuard guard(StateLock());
  return std::vector<TraceLine>(Lines().begin(), Lines().end());
}

void ClearKeptTraceLines() {
  StateGuard guard(StateLock());
  Lines().clear();
}

}  // namespace velda::testbed
