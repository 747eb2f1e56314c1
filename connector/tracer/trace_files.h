// Trace files of the tracer: where they go, what they are called, and what a
// line in them looks like.
//
// The trace folder is the first writable one of "TraceRoot" and "DataRoot"
// (environment key), the common application data folder, the temporary folder
// and "C:\Temp"; every fixed key and folder is reached through the fixed-roots
// seam. Lines carry local time, thread, the root's property 0x20401004 and a
// level name, and are scrambled with a fixed one-byte mask in "log.enc1"
// files.
//
// Plain functions without shared state: any thread may call them.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace trace_files {

// Size of the buffer a trace line is built in; a longer line is cut so that it
// still ends in CR LF.
constexpr size_t kLineBufferSize = 1024;

// The key below HKEY_LOCAL_MACHINE that holds the trace folders, the product
// version and whether trace files are scrambled.
constexpr const wchar_t* kEnvironmentKey = L"Software\\OstrovanLab\\protected\\TRV10\\environment";

// The fixed byte every byte of a scrambled file is XORed with.
constexpr unsigned char kScrambleMask = 0x5C;

// The name a level is printed with: the level rounded down to whole hundreds
// names it ("ALW" .. "FFR"); levels of 1000 and above print as their number.
std::string TraceLevelName(unsigned level);

// Builds one line in `buffer` (kLineBufferSize bytes): local time, thread id,
// the root property, the level name, the text and CR LF. Returns its length
// without the terminating NUL (at most kLineBufferSize - 1).
size_t FormatTraceLine(char* buffer, const SYSTEMTIME& localTime, DWORD threadId,
                       long rootProperty, unsigned level, const char* text);

// XORs every byte with kScrambleMask (scrambling and unscrambling alike).
void ScrambleTraceBytes(char* data, size_t size);

// Whether a temporary file can be created in the folder and opened for
// reading and writing; the probe file is removed again.
bool IsTraceFolderWritable(const wchar_t* folder);

// Fills `buffer` (`size` characters) with the trace folder, without a trailing
// backslash. Returns whether the folder in the buffer is writable; when no
// candidate is, the buffer holds the last one ("C:\Temp").
bool FindTraceFolder(wchar_t* buffer, DWORD size);

// The product version and hotfix letter the file name carries.
struct ProductVersionInfo {
  int version[4] = {10, 2, 1, 23};
  wchar_t hotfix = 0;  // 0: none
};

// "ProductVersion" of the environment key and the highest character of
// "ProductHotfix" of the Data key (read only when the environment key opens).
ProductVersionInfo ReadProductVersionInfo();

// The hotfix letter of a "ProductHotfix" text: its character with the highest
// code, 0 for an empty text.
wchar_t HotfixLetter(const wchar_t* text);

// The full file name: folder, "\", "TRV.<version><hotfix>_", then either
// "<pid>.<tag>.<ext>" (short names) or "<MM>.<DD>_<hh>.<mm>_<pid>.<tag>.<ext>".
// Each part is appended with truncation at `size` characters.
void BuildTraceFileName(wchar_t* buffer, size_t size, const wchar_t* folder,
                        const ProductVersionInfo& version, bool shortName,
                        const SYSTEMTIME& localTime, DWORD processId, const wchar_t* moduleTag,
                        const wchar_t* extension);

// KEY_WOW64_32KEY on Windows versions above 5.0, else 0.
REGSAM RegistryViewFlag();

}  // namespace trace_files
