// Framework results: the 32-bit codes every framework call returns, 0 for
// success, negative for failure. Only the codes the connector and the
// simulated framework name are listed here; any negative value is a failure.
//
// Constants only; usable from any thread.
#pragma once

#include <cstdint>

namespace velda {

using result_t = int32_t;

constexpr result_t Code(uint32_t value) { return static_cast<result_t>(value); }

constexpr bool Failed(result_t r) { return r < 0; }
constexpr bool Succeeded(result_t r) { return r >= 0; }

constexpr result_t kOk = 0;
constexpr result_t kFalse = 1;

constexpr result_t kErrInterfaceNotSupported = Code(0x80000001u);
constexpr result_t kErrUnexpected = Code(0x80000040u);
constexpr result_t kErrOutOfMemory = Code(0x80000041u);
constexpr result_t kErrNotSupported = Code(0x80000042u);
constexpr result_t kErrNotImplemented = Code(0x80000043u);
constexpr result_t kErrBufferTooSmall = Code(0x80000044u);
constexpr result_t kErrAccessDenied = Code(0x80000045u);
constexpr result_t kErrInvalidArgument = Code(0x80000046u);
constexpr result_t kErrNotMatched = Code(0x8000004Au);
constexpr result_t kErrUnspecified = Code(0x8000004Bu);
constexpr result_t kErrNotFound = Code(0x8000004Cu);
constexpr result_t kErrLocked = Code(0x8000004Fu);
constexpr result_t kErrNotLocked = Code(0x80000050u);
constexpr result_t kErrCancelled = Code(0x80000051u);
constexpr result_t kErrInvalidType = Code(0x8000005Du);
constexpr result_t kErrNotReady = Code(0x80000063u);
constexpr result_t kErrProhibited = Code(0x80000066u);
constexpr result_t kErrInvalidState = Code(0x8000006Au);
constexpr result_t kErrNotInitialized = Code(0x8000006Bu);
// A value the system could not convert (a SID to its text).
constexpr result_t kErrConversionFailed = Code(0x80000071u);
constexpr result_t kErrNotCreated = Code(0x800000C2u);  // no object or record to work on
// The product link's platform service locator could not be built.
constexpr result_t kErrNoServiceLocator = Code(0x800000C3u);
// The remote-API property of a root holds no API table.
constexpr result_t kErrNoRemoteApi = Code(0x80000100u);
constexpr result_t kErrTypeMismatch = Code(0x800000C0u);
constexpr result_t kErrObjectNotFound = Code(0x800000C5u);
constexpr result_t kErrWriteFailed = Code(0x800000C6u);
constexpr result_t kErrNoObject = Code(0x800000C7u);
// No Task Manager is held: the product is not connected.
constexpr result_t kErrNoTaskManager = Code(0x800000D0u);
constexpr result_t kErrAlreadyExists = Code(0x800000D1u);
// A product event without the detail record its type needs.
constexpr result_t kErrMissingDetail = Code(0x800000D2u);
constexpr result_t kErrPropertyNotFound = Code(0x80000180u);
// A string position past the end of the text.
constexpr result_t kErrOutOfRange = Code(0x80064001u);
// A wait ended on an abandoned mutex.
constexpr result_t kErrWaitAbandoned = Code(0x80010106u);
// vdremote.dll could be loaded neither beside the module nor by name.
constexpr result_t kErrModuleNotLoaded = Code(0x800001C1u);

// The agent's key service errors as the results of the connector's key
// service calls.
constexpr result_t kErrKeyServiceNotAccessible = Code(0xA0110001u);
constexpr result_t kErrKeyServiceAccessDenied = Code(0xA0110002u);
constexpr result_t kErrKeyServiceWrongService = Code(0xA0110003u);

}  // namespace velda
