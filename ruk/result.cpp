/*
 * Translates error numbers with one lookup table and one switch: Win32 numbers become ruk results,
 * and a few ruk results become product framework numbers.
 */
#include "ruk/result.h"

namespace ruk {
namespace {

struct Win32Mapping {
  std::uint32_t error;
  std::uint32_t result;
};

// Several numbers may share one result, so the mapping cannot be reversed: 32 and 33 both give
// 0x80010104.
const Win32Mapping kWin32Mappings[] = {
    {0, 0x00000000u},    {1, 0x80000042u},    {50, 0x80000042u},   {2, 0x80010102u},
    {3, 0x80010103u},    {5, 0x80000045u},    {6, 0x80010101u},    {8, 0x80000041u},
    {24, 0x8000005Cu},   {31, 0x8000004Bu},   {32, 0x80010104u},   {33, 0x80010104u},
    {80, 0x80010105u},   {183, 0x80010105u},  {87, 0x80000046u},   {160, 0x80000046u},
    {112, 0x80000062u},  {122, 0x80000044u},  {234, 0x80000044u},  {123, 0x80010109u},
    {127, 0x80010107u},  {1168, 0x8000004Cu}, {1347, 0x80010110u}, {1413, 0x8000005Eu},
    {1450, 0x8000006Cu}, {1460, 0x80000221u}, {14001, 0x80010108u},
};

}  // namespace

result_t Win32ErrorToResult(std::uint32_t error) {
  for (const Win32Mapping& m : kWin32Mappings) {
    if (m.error == error) return MakeResult(m.result);
  }
  return ePlatformUnspecified;
}

}  // namespace ruk

std::uint32_t RukResultToVeldaError(ruk::result_t result) {
  // The unsigned cast lets negative results match the labels: 0x8000004C becomes 0x800000C5, while
  // 0 takes the default and stays 0.
  switch (static_cast<std::uint32_t>(result)) {
    case 0x8000004Cu: return 0x800000C5u;
    case 0x8000006Bu: return 0x800000C2u;
    case 0x80010105u: return 0x800000D1u;
    default: return static_cast<std::uint32_t>(result);
  }
}
