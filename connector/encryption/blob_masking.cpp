/*
 * Writes and reads the self-describing masked form; both directions append, so bytes already in
 * output stay in front.
 */
#include "connector/encryption/blob_masking.h"

namespace connector::encryption_common {

bool MaskBlob(const std::uint8_t* data, std::size_t dataSize, const std::uint8_t* key, std::size_t keySize,
              ruk::vector_t<std::uint8_t>& output) {
  if (dataSize == 0 || keySize == 0) return true;
  if (keySize > kMaxMaskKeySize) return false;
  output.reserve(static_cast<ruk::vector_t<std::uint8_t>::size_type>(output.size() + dataSize + 2 + keySize));
  // The length fits its byte after the check above. Data 0x41 under the one-byte key 0x5A comes
  // out as 01 ED 5A 1B.
  output.push_back(static_cast<std::uint8_t>(keySize));
  output.push_back(kMaskTag);
  output.append(key, key + keySize);
  for (std::size_t i = 0; i < dataSize; ++i) output.push_back(static_cast<std::uint8_t>(data[i] ^ key[i % keySize]));
  return true;
}

void UnmaskBlob(const std::uint8_t* masked, std::size_t size, SecretBytes& output) {
  // A zero key length is refused here because the loop below takes j % keySize.
  if (size <= 2 || masked[0] == 0 || masked[1] != kMaskTag) return;
  const std::size_t keySize = masked[0];
  // At least one data byte must follow the key: with a 64-byte key, 66 bytes are refused and 67
  // yield one.
  if (keySize + 2 >= size) return;
  const std::uint8_t* key = masked + 2;
  const std::uint8_t* data = key + keySize;
  const std::size_t dataSize = size - keySize - 2;
  output.Reserve(output.size() + dataSize);
  for (std::size_t j = 0; j < dataSize; ++j) output.PushBack(static_cast<std::uint8_t>(data[j] ^ key[j % keySize]));
}

}  // namespace connector::encryption_common
