// The tracer's registry settings: which outputs are on and up to which level,
// and whether trace files are scrambled.
//
// The four values live in a subkey of the Trace key named by its "Settings"
// value ("Default" when it cannot be read); every fixed key is reached through
// the fixed-roots seam. Plain functions: any thread may call them.
#pragma once

#include <windows.h>

namespace trace_settings {

// Highest level any setting may ask for; larger values are cut to it.
constexpr DWORD kMaxLevelCap = 800;

struct TraceSettings {
  DWORD fileEnable = 0;       // "TraceFileEnable"
  DWORD debugEnable = 0;      // "TraceDebugEnable"
  DWORD fileMaxLevel = 500;   // "TraceFileMaxLevel"
  DWORD debugMaxLevel = 500;  // "TraceDebugMaxLevel"
};

// Reads the four values into `settings`. When the settings subkey cannot be
// opened nothing is read and the values stay as they are; otherwise each value
// that is missing or not a REG_DWORD takes its default (0, 0, 500, 400), and
// every value is capped at kMaxLevelCap.
void ReadTraceSettings(TraceSettings& settings);

// Whether trace files are scrambled: on unless "EncryptSupportInfo" of the
// environment key reads as the text "0" (or the number 0x30).
bool ReadScrambleFlag();

}  // namespace trace_settings
