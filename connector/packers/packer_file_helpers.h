// The small file helpers of the packers: a local file's size through the
// framework's file IO, a new temporary file name from the framework, and
// the account name of the calling thread. Each failure throws
// connector_helpers::BaseException with the place "send2zq_packer" and its
// own line ("%s. Error: %08X" with the step and the framework result where
// a framework call failed); getUserName throws agent error 1183 when its
// buffer cannot be had.
//
// Threads: any; the account-name seam is set by tests before the calls.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/records/rec_string.h"
#include "sdk/velda/object.h"
#include "sdk/velda/results.h"

namespace send2zq_packer {

// The file's size in bytes, asked of a file IO opened for reading under the
// product's anti-virus service object.
uint64_t getFileSize(const cRecString& path);

// "%s. Error: %08X" with the step and the result, 8 upper-case digits.
std::string StepFailure(const char* step, velda::result_t result);

// The longest entry name a package holds, in UTF-16 units: extracted under
// a folder, the path stays within Windows' limit.
constexpr size_t kLongestEntryName = 128;

// An entry name that extracts on Windows as itself: characters Windows
// refuses in a file name (controls, < > : " / \ | ? *) and trailing dots
// and spaces become "_", a reserved device name ("CON", "nul", "com1.txt")
// gets a "_" in front, a name over kLongestEntryName is cut before its
// extension (kept when it is short), and an empty name is "_". A safe name
// comes back unchanged.
std::wstring SafeEntryName(const std::wstring& name);

// A new entry of the package object, named by the whole text made safe
// (SafeEntryName; access mode 3, open mode 7), into *entry; the package owns
// it. An empty name is kErrInvalidArgument. A success that hands back
// no entry is the failure kErrNotCreated; *entry is null unless one came back.
velda::result_t CreatePackageEntry(velda::IObject* package, const cRecString& name, velda::IObject** entry);

// Whether a closed zip package was written whole: the file, read through a
// file IO under `service`, ends with a zip's end-of-central-directory record
// (within the last 65,557 bytes, a comment allowed). kOk when it does,
// kErrWriteFailed when it does not (empty or cut short), else the failed
// IO call's result.
velda::result_t CheckZipWritten(velda::IObject* service, const cRecString& path);

// A new, empty temporary file made by the framework (VdGetTempFileName with
// an empty prefix, UTF-16), its name into `name`; the framework's result. A
// file whose name cannot be read back is deleted and the call fails: `name`
// is empty unless it succeeded.
velda::result_t NewTempFileName(cRecString& name);

}  // namespace send2zq_packer

// A new, empty temporary file made by the framework; no extension is added.
cRecString getTempFileName();

// The account name of the calling thread (GetUserNameW).
cRecString getUserName();

// Tests only: the account-name call getUserName makes (null: the real one).
using GetUserNameFn = BOOL(WINAPI*)(LPWSTR buffer, LPDWORD size);
void SetGetUserNameForTests(GetUserNameFn function);
