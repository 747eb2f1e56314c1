// UTF-8 and UTF-16 texts converted into each other, for the stand-ins and the
// simulated agent (data files, printed lines), on any thread.
#pragma once

#include <string>

namespace qvr::testbed {

std::string Utf8(const std::wstring& text);
std::wstring WideFromUtf8(const std::string& text);

}  // namespace qvr::testbed
