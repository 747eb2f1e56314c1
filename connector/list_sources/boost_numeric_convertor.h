// BoostNumericConvertor<Target, Source>: an integer conversion with a range
// test. Convert gives the value in the target type when it fits; otherwise 0,
// after a level-200 trace of "<context>, <the cast's error text>" under the
// instance's own method format, such as
// "CON\t[BoostNumericConvertor<long,unsigned __int64>::Convert] %S".
//
//   long size = BoostNumericConvertor<long, uint64_t>::Convert(info.m_fileSize, L"CON\t... m_fileSize");
//
// Threading: no state; any thread.
#pragma once

#include <boost/numeric/conversion/cast.hpp>
#include <cstdint>
#include <string>

#include "common/method_trace.h"

namespace numeric_convertor_detail {

// The type names the trace formats carry.
template <class T>
struct TypeName;
template <>
struct TypeName<long> {
  static constexpr const char* value = "long";
};
template <>
struct TypeName<int> {
  static constexpr const char* value = "int";
};
template <>
struct TypeName<unsigned int> {
  static constexpr const char* value = "unsigned int";
};
template <>
struct TypeName<int64_t> {
  static constexpr const char* value = "__int64";
};
template <>
struct TypeName<uint64_t> {
  static constexpr const char* value = "unsigned __int64";
};

// Traces the refused conversion; never throws.
void TraceRefused(const char* targetName, const char* sourceName, const std::wstring& context, const char* what);

}  // namespace numeric_convertor_detail

template <class Target, class Source>
struct BoostNumericConvertor {
  static Target Convert(Source value, const std::wstring& context) {
    try {
      return boost::numeric_cast<Target>(value);
    } catch (const boost::numeric::bad_numeric_cast& error) {
      // negative_overflow and positive_overflow derive from it.
      numeric_convertor_detail::TraceRefused(numeric_convertor_detail::TypeName<Target>::value,
                                             numeric_convertor_detail::TypeName<Source>::value, context, error.what());
      return 0;
    }
  }
};
