/*
 * Turns registry values into tracer settings without ever reporting a failed read to the caller.
 * ReadTraceSettings goes through two keys: a name stored in the first picks the subkey that holds
 * the values. ReadScrambleFlag works independently of it. Nothing is cached, so each call sees the
 * registry as it is then.
 */
#include "connector/tracer/trace_settings.h"

#include "common/fixed_roots.h"
#include "common/owner.h"
#include "connector/tracer/trace_files.h"

namespace trace_settings {
namespace {

const char kTraceKey[] = "Software\\OstrovanLab\\protected\\TRV10\\Trace";

// The cap applies to the fallback too: 1000 comes back as 800, 500 unchanged. Data longer than
// four bytes fails the query.
DWORD ReadCappedDword(HKEY key, const char* name, DWORD fallback) {
  DWORD value = 0;
  DWORD bytes = sizeof(value);
  DWORD type = 0;
  if (::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS ||
      type != REG_DWORD || bytes != sizeof(value))
    value = fallback;
  return value > kMaxLevelCap ? kMaxLevelCap : value;
}

// The "Settings" text: REG_SZ or REG_EXPAND_SZ of at most 259 bytes.
bool ReadSettingsName(HKEY trace, char (&name)[260]) {
  // One byte is held back for the terminator, since registry text may be stored without one.
  DWORD bytes = sizeof(name) - 1;
  DWORD type = 0;
  if (::RegQueryValueExA(trace, "Settings", nullptr, &type, reinterpret_cast<BYTE*>(name), &bytes) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return false;
  name[bytes < sizeof(name) ? bytes : sizeof(name) - 1] = 0;
  return true;
}

}  // namespace

void ReadTraceSettings(TraceSettings& settings) {
  qvr::UniqueKey trace;
  if (::RegOpenKeyExA(qvr::MachineRoot(), kTraceKey, 0, KEY_READ | trace_files::RegistryViewFlag(),
                      trace.addressof()) != ERROR_SUCCESS)
    return;
  char name[260] = {};
  if (!ReadSettingsName(trace.get(), name)) lstrcpyA(name, "Default");
  qvr::UniqueKey subkey;
  if (::RegOpenKeyExA(trace.get(), name, 0, KEY_READ | trace_files::RegistryViewFlag(), subkey.addressof()) ==
      ERROR_SUCCESS) {
    settings.fileEnable = ReadCappedDword(subkey.get(), "TraceFileEnable", 0);
    settings.debugEnable = ReadCappedDword(subkey.get(), "TraceDebugEnable", 0);
    settings.fileMaxLevel = ReadCappedDword(subkey.get(), "TraceFileMaxLevel", 500);
    settings.debugMaxLevel = ReadCappedDword(subkey.get(), "TraceDebugMaxLevel", 400);
  }
}

bool ReadScrambleFlag() {
  DWORD word = 1;
  qvr::UniqueKey environment;
  if (::RegOpenKeyExW(qvr::MachineRoot(), trace_files::kEnvironmentKey, 0, KEY_READ, environment.addressof()) ==
      ERROR_SUCCESS) {
    DWORD bytes = sizeof(word);
    // Wide text "0" fills the four bytes as 0x00000030, which leaves 0 after the subtraction; "1"
    // leaves 1. Longer text does not fit, so the query fails and scrambling stays on.
    if (::RegQueryValueExW(environment.get(), L"EncryptSupportInfo", nullptr, nullptr, reinterpret_cast<BYTE*>(&word),
                           &bytes) == ERROR_SUCCESS)
      word -= 0x30;
    else
      word = 1;  // a failed read may have left part of the data behind
  }
  return word != 0;
}

}  // namespace trace_settings
