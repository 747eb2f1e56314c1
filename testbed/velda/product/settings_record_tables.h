// The product's field tables and descriptors of its settings and statistics
// records, registered with the simulated framework when vdremote.dll loads.
//
// Field names the product chooses, written here once. Fields the records
// carry under positional names get the same names here, with these choices:
// - runs of words (wordsN, texts2, bytes61) are one binary entry each;
// - cBLSettings: field 43 is "AffinityMask", field 59 "readyFlags", field
//   85 "gnxProxyStatus"; the embedded records are "supportCustomization",
//   "schedule1", "notifySettingsTRH", "notifySettings", "proxySettings",
//   "reportSettings", "schedule2"; field 53 is "version";
// - cProxySettings(_TRV): "port" and the other fields positional;
// - cBLStatistics: "state", "counters" (field 6), "block1", "block2",
//   "version1", "version2"; the embedded 20-byte blocks are records of serid
//   0x229400 ("words").
//
// The tables register themselves from a static initialiser; nothing here is
// called. Static data, immutable after module initialisation.
#pragma once
