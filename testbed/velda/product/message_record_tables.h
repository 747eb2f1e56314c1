// The product's field tables and descriptors of the small message records,
// registered with the simulated framework when vdremote.dll loads.
//
// Field names the product chooses, written here once: cSerString "text"
// (its target pointer has no entry: the product never streams it);
// cTyLastConnect "server", "lastConnection"; cResolveThreatInfoToTextFile
// "id" (64-bit), "text"; cConnectorRecord "messageClass", "messageId",
// "time" (64-bit), "payload" (a holder of any record), "bytes" (a byte
// stream); cQBScanRequest "objects", "value"; cScanObject "field1",
// "text1", "text2", "flags" (16 bytes), "field5"; cMsgParams "values" (24
// bytes), "text1" to "text4"; cGuiErrorInfo "value", "errorCode", "type";
// cLocalizedGuiErrorInfo "localizedText"; the threat-statistics adapter
// "statInfo" (32 bytes).
//
// The tables register themselves from a static initialiser; nothing here is
// called. Static data, immutable after module initialisation.
#pragma once
