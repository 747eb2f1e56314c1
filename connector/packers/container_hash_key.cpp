/*
 * Lays two 32-bit numbers out as eight bytes, least significant byte first, whatever the machine's
 * own byte order.
 */
#include "connector/packers/container_hash_key.h"

namespace packers {

std::array<uint8_t, 8> ContainerHashKey(const ContainerHashKeySetting& setting) {
  std::array<uint8_t, 8> key{};
  for (int i = 0; i < 4; ++i) {
    key[i] = static_cast<uint8_t>(setting.low >> (8 * i));
    key[4 + i] = static_cast<uint8_t>(setting.high >> (8 * i));
  }
  return key;
}

}  // namespace packers
