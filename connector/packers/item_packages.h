// The zip packages of list items the agent fetches as one file ("qvr.zip"):
// a "Quarantine" or "Backup" item as a copy of the product's stored object
// (the "%quarantine%" folder's "<16 hex digits>.zqq"), "info.txt" and the
// product's text for the threat; an "AppControl" item as the
// quarantine-format container of the application's executable, "info.txt"
// and the product's text for the application. Entry names are the item's
// id as 16 lower-case hexadecimal digits (with ".txt" for the text entry).
//
// The zip is written by the framework's package object (PackageOS) into a
// temporary file, which the caller owns once a builder returns its path.
// A builder that fails deletes its zip and any container it made, and
// throws: agent errors 1183 (no item id), 1185 (no product link) and 1195
// (no anti-virus service, or an application-control failure), else
// connector_helpers::BaseException ("%s. Error: %08X" with the failed
// step's text and result, file "send2zq_packer"), also when a framework
// exception stopped it: a package is either whole or not there.
// threat_api::ThreatException from loading a threat passes.
//
// Text entries are the product's text converted to the framework's narrow
// code page (-12), written with the converted byte length; the written
// count is checked.
//
// Threads: the calling (agent) thread; every call makes and closes its own
// objects, so two packages can be built at once.
#pragma once

#include <cstdint>

#include "common/records/rec_string.h"
#include "sdk/velda/object.h"

// Packages of a "Quarantine" / "Backup" item and of an "AppControl" item,
// by the item's id text (1 to 16 hexadecimal digits; any other text is agent
// error 1186, on the line of a missing id).
cRecString BuildQBItemPackage(const wchar_t* itemId);
cRecString BuildAppControlItemPackage(const wchar_t* itemId);

// The entries, each added to the package object `package`.
void AddFileEntry(velda::IObject* package, const cRecString& path, const cRecString& entryName);
void AddQBItemCopyEntry(velda::IObject* package, uint64_t qbObjectId);
void AddInfoTextEntry(velda::IObject* package);
void AddQBItemTextEntry(velda::IObject* package, uint64_t listItemId, uint64_t qbObjectId);
void AddAppItemTextEntry(velda::IObject* package, uint64_t recordId, const cRecString& entryName);

// The stored object of a quarantine id: the expanded "%quarantine%" folder
// (one separator added when it has none at its end), the id as "%.8X%.8X"
// and ".zqq".
cRecString QuarantineObjectPath(uint64_t qbObjectId);
