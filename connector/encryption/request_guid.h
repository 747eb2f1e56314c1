// The request id of an escrow delivery: a GUID in text form as the agent
// reports it back, turned into the 16 bytes the product knows it by, and the
// data version GUID of the product turned into that text. The bytes are in
// text order (the first two digits are byte 0), so ParseRequestGuid of
// GuidToText of a GUID gives it back.
//
// Pure functions, safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>

#include "ruk/basic_string.h"

namespace encryption_info {

using RequestGuid = std::array<uint8_t, 16>;

// Every ASCII hexadecimal digit in order, pairs of them one byte each; every
// other character is skipped, a single digit left over ignored. Fewer than
// 16 bytes throw RequestIdError (a std::runtime_error) "Invalid GUID. Not enough hexes", more
// "Invalid GUID. Too much hexes".
// What a request id that does not parse throws.
class RequestIdError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

RequestGuid ParseRequestGuid(const ruk::string16_t& text);

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX": the bytes in memory order as
// upper-case digits.
ruk::string16_t GuidToText(const uint8_t (&guid)[16]);

}  // namespace encryption_info
