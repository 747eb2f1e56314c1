/*
 * Formats the whole text once in the constructor, so what() only returns a stored string; a null
 * file prints as an empty name.
 */
#include "common/base_exception.h"

#include <boost/format.hpp>

namespace connector_helpers {

BaseException::BaseException(const std::string& message, const char* file, int line)
    : m_text(message.empty()
                 ? (boost::format("Exception occurred at %s(%d)") % (file ? file : "") % line).str()
                 : (boost::format("Exception occurred at %s(%d): %s") % (file ? file : "") % line % message).str()) {}

BaseException::~BaseException() = default;

}  // namespace connector_helpers
