// Result codes of the ruk object framework: the 32-bit ruk::result_t every
// framework call reports, and the conversions from Win32 error numbers and
// into the product framework's error numbers (texts: ruk/result_text.h).
//
// Threading: free functions without shared state; any thread.
#pragma once

#include <cstdint>


namespace ruk {

// 0 is success, 1 the non-failure "false" outcome, every negative value a
// failure. Failures from the operating system lie in the platform range:
// (code & 0x7FFF0000) == 0x00010000.
using result_t = std::int32_t;

constexpr result_t MakeResult(std::uint32_t code) { return static_cast<result_t>(code); }

constexpr result_t sOk = 0;
constexpr result_t sFalse = 1;

constexpr result_t eNoInterface = MakeResult(0x80000001u);
constexpr result_t eUnexpected = MakeResult(0x80000040u);
constexpr result_t eOutOfMemory = MakeResult(0x80000041u);
constexpr result_t eNotSupported = MakeResult(0x80000042u);
constexpr result_t eNotImplemented = MakeResult(0x80000043u);
constexpr result_t eBufferTooSmall = MakeResult(0x80000044u);
constexpr result_t eAccessDenied = MakeResult(0x80000045u);
constexpr result_t eInvalidArgument = MakeResult(0x80000046u);
constexpr result_t eNotMatched = MakeResult(0x8000004Au);
constexpr result_t eFail = MakeResult(0x8000004Bu);
constexpr result_t eNotFound = MakeResult(0x8000004Cu);
constexpr result_t eFound = MakeResult(0x8000004Du);
constexpr result_t eLocked = MakeResult(0x8000004Fu);
constexpr result_t eNotLocked = MakeResult(0x80000050u);
constexpr result_t eCancelled = MakeResult(0x80000051u);
constexpr result_t eInvalidIndex = MakeResult(0x8000005Eu);
constexpr result_t eAlreadyDone = MakeResult(0x80000067u);
constexpr result_t eInvalidState = MakeResult(0x8000006Au);
constexpr result_t eNotInitialized = MakeResult(0x8000006Bu);
constexpr result_t eTimeout = MakeResult(0x80000221u);
// Caught exceptions: one outside the framework's own family, and the three
// contract violations.
constexpr result_t eUnknownException = MakeResult(0x80000072u);
constexpr result_t eRequireViolation = MakeResult(0x80000073u);
constexpr result_t eInvariantViolation = MakeResult(0x80000074u);
constexpr result_t eEnsureViolation = MakeResult(0x80000075u);
// Platform range.
constexpr result_t ePlatformUnspecified = MakeResult(0x80010100u);
constexpr result_t eInvalidHandle = MakeResult(0x80010101u);
constexpr result_t eFileNotFound = MakeResult(0x80010102u);
constexpr result_t ePathNotFound = MakeResult(0x80010103u);
constexpr result_t eSharingViolation = MakeResult(0x80010104u);
constexpr result_t eAlreadyExists = MakeResult(0x80010105u);
constexpr result_t eWaitAbandoned = MakeResult(0x80010106u);
constexpr result_t eSymbolNotFound = MakeResult(0x80010107u);
constexpr result_t eSxsIncorrect = MakeResult(0x80010108u);
constexpr result_t eInvalidPathName = MakeResult(0x80010109u);

constexpr bool Failed(result_t r) { return r < 0; }
constexpr bool Succeeded(result_t r) { return r >= 0; }

// A Win32 error number as a result: 0 gives 0, unmapped numbers 0x80010100.
result_t Win32ErrorToResult(std::uint32_t error);

}  // namespace ruk

// A result as the product framework's error number: "Not found",
// "Not initialized" and "Already exists" have framework numbers of their own,
// every other value passes unchanged.
std::uint32_t RukResultToVeldaError(ruk::result_t result);
