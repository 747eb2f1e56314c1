// The connector's import table of framework functions, g_veldaImportTable:
// 73 rows {address of a function-pointer variable, plug-in id, function id}
// and an all-zero end row, resolved once through root slot 13 at start-up.
// Rows by plug-in: 5 (rows 0-53), 1 (rows 54-59), 3 (rows 60-72). Most rows
// are resolved and never called; the variables the connector calls are named
// below (row 58's lives in the framework binding, for record code).
//
// Threading: resolved on the thread that starts integration before any
// other thread uses the variables; read-only afterwards, until the framework
// loader zeroes them when it de-initialises the framework (the only writer
// besides the root's resolution).
#pragma once

#include "sdk/velda/api.h"

constexpr int kVeldaImportRows = 73;
constexpr int kVeldaUnusedImports = 66;

extern const velda::ImportEntry g_veldaImportTable[kVeldaImportRows + 1];

// Sets every variable of the table to null: after the framework is
// de-initialised its functions are no longer to be called.
void ForgetVeldaImports();

// Row 33: hands the environment registry object to the framework.
extern velda::SetEnvironmentFn g_vdSetEnvironment;
// Rows 60, 63 and 70: copy an IO object, a temporary file name, delete a file.
extern velda::AnyFn VdCopy;
extern velda::AnyFn VdGetTempFileName;
extern velda::AnyFn g_vdDeleteFile;
// Rows 2 and 55: functions the connector calls through their lazily
// resolved variables instead.
extern velda::AnyFn g_vdImportedDateTimeNow;
extern velda::AnyFn g_vdImportedTextFormat;
// The rows nobody calls.
extern velda::AnyFn g_vdUnusedImports[kVeldaUnusedImports];
