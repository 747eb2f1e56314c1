/*
 * Puts both type names into the trace format and logs the context and error text through it,
 * swallowing any exception so that Convert's handler still reaches its return of 0.
 */
#include "connector/list_sources/boost_numeric_convertor.h"

namespace numeric_convertor_detail {

void TraceRefused(const char* targetName, const char* sourceName, const std::wstring& context, const char* what) {
  try {
    const std::string format =
        std::string("CON\t[BoostNumericConvertor<") + targetName + "," + sourceName + ">::Convert] %S";
    method_trace::TraceMethod(200, format.c_str(), __FILE__, __LINE__, L"%S, %s", context, what);
  } catch (...) {
    // A trace never takes the conversion down.
  }
}

}  // namespace numeric_convertor_detail
