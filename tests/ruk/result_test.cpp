/*
 * Pins down the numeric result codes and the three translations built on them: code to text, Win32
 * error number to result, and result to Velda error. Each test runs over a table of raw numbers,
 * so a changed constant in the library shows up as a failing row. MakeResult turns the raw numbers
 * into the result type before they are passed on or compared.
 */
#include "ruk/result.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "ruk/result_text.h"
#include "ruk/text.h"

namespace ruk {
namespace {

// The code is kept as a plain unsigned number, so the expectation does not depend on the library's
// own named constants.
struct TextCase {
  std::uint32_t code;
  const wchar_t* text;
};

// Codes without a text fall into two groups by their upper half: 0x00000002 and 0x8000004E give
// the general text, while 0x00010000 and 0x80010110 give the platform text. The top bit makes no
// difference to that choice.
const TextCase kTexts[] = {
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
    // Codes without a text of their own.
    {0x80000072u, L"Unknown result code"},
    {0x80000073u, L"Unknown result code"},
    {0x00000002u, L"Unknown result code"},
    {0x8000004Eu, L"Unknown result code"},
    {0x80010110u, L"Unknown platform result code"},
    {0x00010000u, L"Unknown platform result code"},
    {0x800100FFu, L"Unknown platform result code"},
};

TEST(ResultCodeToString, GivesTheTextOfEachCode) {
  for (const TextCase& c : kTexts) {
    // The text is converted to std::wstring to compare by content, and std::hex prints a failing
    // code the way the table writes it.
    EXPECT_EQ(std::wstring(c.text), text::ToStdWString(ResultCodeToString(MakeResult(c.code))))
        << std::hex << c.code;
  }
}

struct Win32Case {
  std::uint32_t error;
  std::uint32_t result;
};

// Several errors may share one result, as 1 and 50 both give 0x80000042, so the mapping cannot be
// reversed. Error 1347 maps to 0x80010110, which has no text of its own in kTexts. Unmapped
// numbers, up to the largest 32-bit value, end in 0x80010100.
const Win32Case kWin32[] = {
    {0, 0x00000000u},     {1, 0x80000042u},     {50, 0x80000042u},    {2, 0x80010102u},
    {3, 0x80010103u},     {5, 0x80000045u},     {6, 0x80010101u},     {8, 0x80000041u},
    {24, 0x8000005Cu},    {31, 0x8000004Bu},    {32, 0x80010104u},    {33, 0x80010104u},
    {80, 0x80010105u},    {183, 0x80010105u},   {87, 0x80000046u},    {160, 0x80000046u},
    {112, 0x80000062u},   {122, 0x80000044u},   {234, 0x80000044u},   {123, 0x80010109u},
    {127, 0x80010107u},   {1168, 0x8000004Cu},  {1347, 0x80010110u},  {1413, 0x8000005Eu},
    {1450, 0x8000006Cu},  {1460, 0x80000221u},  {14001, 0x80010108u},
    // Unmapped numbers.
    {126, 0x80010100u},   {2000, 0x80010100u},  {4, 0x80010100u},     {0xFFFFFFFFu, 0x80010100u},
};

TEST(Win32ErrorToResult, MapsEachErrorNumber) {
  for (const Win32Case& c : kWin32) {
    EXPECT_EQ(MakeResult(c.result), Win32ErrorToResult(c.error)) << c.error;
  }
}

struct VeldaCase {
  std::uint32_t result;
  std::uint32_t error;
};

// Only the rows for 0x8000004C, 0x8000006B and 0x80010105 change their number. The others must
// come back as they went in, success codes 0 and 1 included.
const VeldaCase kVelda[] = {
    {0x80000046u, 0x80000046u}, {0x8000004Cu, 0x800000C5u}, {0x8000006Bu, 0x800000C2u},
    {0x80010105u, 0x800000D1u}, {0x00000000u, 0x00000000u}, {0x00000001u, 0x00000001u},
    {0x80000041u, 0x80000041u}, {0x80010100u, 0x80010100u},
};

TEST(RukResultToVeldaError, ConvertsThreeCodesAndPassesTheRest) {
  for (const VeldaCase& c : kVelda) {
    EXPECT_EQ(c.error, RukResultToVeldaError(MakeResult(c.result))) << std::hex << c.result;
  }
}

}  // namespace
}  // namespace ruk
