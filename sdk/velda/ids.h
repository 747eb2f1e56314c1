// Ids the connector and the simulated framework share: interface and kind
// ids of framework objects, property ids, plug-in and function ids, the
// remote-API property's name. Where the framework leaves an id open the
// simulated framework chooses it and says so here.
//
// Constants only.
#pragma once

#include <cstdint>

namespace velda {

// Interface ids of framework objects (object-system slots 19 and 45).
constexpr uint32_t kIidReceiver = 9;
constexpr uint32_t kIidIo = 10;
constexpr uint32_t kIidRegistry = 13;
constexpr uint32_t kIidPublishEvent = 18;
constexpr uint32_t kIidString = 100;

// Kind of the registry objects the connector creates.
constexpr uint32_t kKindRegistry = 6;

// Property ids. The bits 20-23 of an id name its type: 4 a 32-bit value,
// 6 a flag, 9 a string, 0xC a pointer.
constexpr uint32_t kPropTypeMask = 0x00F00000u;
constexpr uint32_t kPropTypePointer = 0x00C00000u;
constexpr uint32_t kPropRegistryRootPath = 0x20901005u;  // string: the key a registry object stands on
constexpr uint32_t kPropRegistryReadOnly = 0x20601000u;  // flag of a registry object
constexpr uint32_t kPropTraceOutput = 0x21F01000u;       // pointer: the root's trace output callback
constexpr uint32_t kPropRootTraceWord = 0x20401004u;     // 32-bit value printed in trace lines
constexpr uint32_t kPropServiceLocator = 0x20C000E7u;    // pointer: the product's service locator

// The custom property of a root holding the address of the remote API table.
constexpr const char kRemoteApiPropertyName[] = "cpnVELDA_REMOTE_API";
constexpr uint32_t kRemoteApiPropertyType = 0x00C00000u;

// Plug-ins whose functions the connector imports.
constexpr uint32_t kPluginCore = 1;
constexpr uint32_t kPluginIo = 3;
constexpr uint32_t kPluginSystem = 5;
constexpr uint32_t kPluginText = 38;

// Functions resolved lazily, one at a time (plug-in, function id, flags).
constexpr uint32_t kFnStrImport = 0x0A02700Bu;         // plug-in 38
constexpr uint32_t kFnStrCompare = 0xCB15477Bu;        // plug-in 38
constexpr uint32_t kFnStrFindOneOf = 0x7CA05251u;      // plug-in 38
constexpr uint32_t kFnStrFind = 0x3EE390D3u;           // plug-in 38
constexpr uint32_t kFnCodePageConvert = 0x10A92E27u;   // plug-in 38
constexpr uint32_t kFnToLower = 0xBA2D0C6Fu;           // plug-in 38
// Rewrites UTF-16 text in place without changing its length (text, bytes, code page).
constexpr uint32_t kFnRewriteText = 0xDAE8A8D0u;       // plug-in 38
constexpr uint32_t kFnDateTimeNow = 0x3A5A2BBEu;       // plug-in 5
constexpr uint32_t kFnTrace = 0x5EC5256Cu;             // plug-in 1, flags 2
constexpr uint32_t kFnTextFormat = 0x1E98F2EEu;        // plug-in 1, flags 2
constexpr uint32_t kFnDateTimeFromParts = 0x0E262B4Fu; // plug-in 1
constexpr uint32_t kLazyFlagsCore = 2;

// Functions of the import table that the connector calls.
constexpr uint32_t kFnSetEnvironment = 0xF6EC6F57u;    // plug-in 5: hand the environment registry object over
constexpr uint32_t kFnSimpleTypeSize = 0xE8E0394Cu;    // plug-in 1: size of a simple field type
constexpr uint32_t kFnVdCopy = 0xF292D15Bu;            // plug-in 3
constexpr uint32_t kFnVdGetTempFileName = 0x31725308u; // plug-in 3
constexpr uint32_t kFnDeleteFile = 0xF207330Eu;        // plug-in 3

}  // namespace velda
