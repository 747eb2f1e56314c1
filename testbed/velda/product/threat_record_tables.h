// The product's field tables and descriptors of its detected, infected and
// quarantined object records and of the scan settings, registered with the
// simulated framework when vdremote.dll loads.
//
// Field names the product chooses, written here once. Named fields carry the
// records' names without their type prefix ("objectStatus", "objectName",
// "detectName", "detectType", "objectType", "objectKind", "userName",
// "storeTime", "listItemId", "qbObjectId", "objectDiscriminator",
// "lastCheckBaseDate", "fileSize", "sentTime", "flags",
// "protectionSettings"); fields carried under positional names keep them;
// runs of words and bytes are one binary entry each; padding words have no
// entry.
//
// The product's record of serid 0xF1A00, which the protection settings hold,
// is one of this stand-in's: a single word "value".
//
// The tables register themselves from a static initialiser; nothing here is
// called. Static data, immutable after module initialisation.
#pragma once
