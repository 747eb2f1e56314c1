#include "common/method_trace.h"

namespace method_trace {

void TraceFormatError(uint32_t level, const char* what, const char* file, int line) {
  try {
    std::string name = file ? file : "";
    std::string::size_type slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    std::string text = std::string("Trace format error: '") + (what ? what : "") + "' at " + name +
                       ":" + std::to_string(line);
    // The text is passed as an argument: a file name or an error text with a
    // percent sign is not a format.
    Trace(g_root, level, "%s", text.c_str());
  } catch (...) {
  }
}

}  // namespace method_trace
