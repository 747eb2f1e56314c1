/*
 * Turns a result code into readable text by linear search in one of two constant tables. The
 * code's bits first select the table, platform or general, and with it the fallback text for codes
 * that have no entry. The selected literal is then copied into a string for the caller, so the
 * search itself allocates nothing.
 */
#include "ruk/result_text.h"

#include <cstdint>

namespace ruk {
namespace {

struct CodeText {
  std::uint32_t code;
  const wchar_t* text;
};

const CodeText kGeneralTexts[] = {
    {0x00000000u, L"No error"},
    {0x00000001u, L"False"},
    {0x80000001u, L"Interface not supported"},
    {0x80000040u, L"Unexpected"},
    {0x80000041u, L"Out of memory"},
    {0x80000042u, L"Not supported"},
    {0x80000043u, L"Not implemented"},
    {0x80000044u, L"Buffer too small"},
    {0x80000045u, L"Access denied"},
    {0x80000046u, L"Invalid argument"},
    {0x8000004Au, L"Not matched"},
    {0x8000004Bu, L"Unspecified error"},
    {0x8000004Cu, L"Not found"},
    {0x8000004Du, L"Found"},
    {0x8000004Fu, L"Locked"},
    {0x80000050u, L"Not locked"},
    {0x80000051u, L"Operation cancelled"},
    {0x80000057u, L"Method not found"},
    {0x80000058u, L"Stack is empty"},
    {0x80000059u, L"Media error"},
    {0x8000005Au, L"Invalid signature"},
    {0x8000005Bu, L"Invalid version"},
    {0x8000005Cu, L"Invalid size"},
    {0x8000005Du, L"Invalid type"},
    {0x8000005Eu, L"Invalid index"},
    {0x80000062u, L"Out of space"},
    {0x80000063u, L"Not ready"},
    {0x80000064u, L"Less than"},
    {0x80000065u, L"More than"},
    {0x80000066u, L"Prohibited"},
    {0x80000067u, L"Already done"},
    {0x80000068u, L"Need reboot"},
    {0x80000069u, L"Bases corrupted"},
    {0x8000006Au, L"Invalid state"},
    {0x8000006Bu, L"Not initialized"},
    {0x8000006Cu, L"Insufficient resources"},
    {0x80000180u, L"Property not found"},
    {0x80000221u, L"Operation timeout"},
};

// An entry is found only in the table its code selects: one with 0x8001 as its upper half must
// stand here, since the general table is not searched for it.
const CodeText kPlatformTexts[] = {
    {0x80010100u, L"Unspecified platform error"},
    {0x80010101u, L"Invalid handle"},
    {0x80010102u, L"File not found"},
    {0x80010103u, L"Path not found"},
    {0x80010104u, L"Sharing violation"},
    {0x80010105u, L"Already exists"},
    {0x80010106u, L"Wait abandoned"},
    {0x80010107u, L"Symbol not found"},
    {0x80010108u, L"Sxs is incorrect"},
    {0x80010109u, L"Invalid path name"},
};

// N is deduced from the array, so the loop follows the table's length when entries are added. The
// result points to static text and must not be freed.
template <std::size_t N>
const wchar_t* Find(const CodeText (&table)[N], std::uint32_t code, const wchar_t* unknown) {
  for (const CodeText& entry : table) {
    if (entry.code == code) return entry.text;
  }
  return unknown;
}

const wchar_t* ResultCodeText(result_t code) {
  const std::uint32_t value = static_cast<std::uint32_t>(code);
  // The mask ignores the sign bit and the low half: 0x80010102 gives 0x00010000 and goes to the
  // platform table, while 0x8000004C gives 0 and goes to the general one.
  if ((value & 0x7FFF0000u) == 0x00010000u)
    return Find(kPlatformTexts, value, L"Unknown platform result code");
  return Find(kGeneralTexts, value, L"Unknown result code");
}

}  // namespace

string16_t ResultCodeToString(result_t code) { return string16_t(ResultCodeText(code)); }

}  // namespace ruk
