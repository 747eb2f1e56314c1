// The masked transfer form in which plain bytes cross between the connector
// and the product's encryption component: [key length L][0xED][key][data,
// byte i combined by XOR with key byte i mod L]. The form frames the bytes
// and carries its own key, so it protects nothing; it only keeps plain bytes
// out of the plain shape on the way.
//
// Threading: no state; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "connector/encryption/secret_bytes.h"
#include "ruk/vector.h"

namespace connector::encryption_common {

constexpr std::uint8_t kMaskTag = 0xED;
// The longest key the form can carry: its length is one byte.
constexpr std::size_t kMaxMaskKeySize = 255;

// Appends the masked form of the data to output. Nothing is appended when
// the data or the key is empty, or when the key is longer than 255 bytes
// (false then: a longer key's length would not fit its byte). Room for the
// whole form is reserved first, so a failing reservation (std::bad_alloc)
// leaves output as it was.
bool MaskBlob(const std::uint8_t* data, std::size_t dataSize, const std::uint8_t* key, std::size_t keySize,
              ruk::vector_t<std::uint8_t>& output);

// Appends the data part of a masked form, unmasked, to output; nothing for
// bytes that are not in the form or carry no data. Room is reserved first.
void UnmaskBlob(const std::uint8_t* masked, std::size_t size, SecretBytes& output);

}  // namespace connector::encryption_common
