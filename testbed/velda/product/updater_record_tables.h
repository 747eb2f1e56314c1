// The product's field tables and descriptors of its updater settings and
// update sources, registered with the simulated framework when vdremote.dll
// loads.
//
// Field names the product chooses, written here once: "sources",
// "proxySettings"; fields carried under positional names keep them; runs of
// words are one binary entry each; the nine texts of field 20 are "text20"
// to "text28".
//
// The tables register themselves from a static initialiser; nothing here is
// called. Static data, immutable after module initialisation.
#pragma once
