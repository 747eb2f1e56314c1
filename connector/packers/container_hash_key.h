// The 8-byte hash key every quarantine-format container the connector makes
// is configured with (the container object's hash key property). Both the
// quarantine and backup packages and the APS object package use this one
// value, so a container made by either reads back the same way.
//
// The key configures the framework's container object only: it is never
// traced, never put into Params and never reaches a package as text.
//
// Threads: any; the value is assembled on each call from two constants.
#pragma once

#include <array>
#include <cstdint>

namespace packers {

// The two 32-bit halves the key is assembled from, low half first.
struct ContainerHashKeySetting {
  uint32_t low;
  uint32_t high;
};

// The setting's default; change it only together with every reader of the
// containers already written.
constexpr ContainerHashKeySetting kContainerHashKey{0x5A3C91E7u, 0x0D64B2F8u};

// The key as the container's binary property takes it (little-endian halves).
std::array<uint8_t, 8> ContainerHashKey(const ContainerHashKeySetting& setting = kContainerHashKey);

}  // namespace packers
