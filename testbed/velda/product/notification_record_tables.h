// The product's field tables and descriptors of its notification settings
// records, registered with the simulated framework when vdremote.dll loads.
//
// Field names the product chooses, written here once: the records' own
// names ("flag1" to "flag5", "componentId", "severity", "eventId",
// "delivery", "events", "severities", "components", "presets",
// "children"); the last word of cBLNotifySettings_TRV and of a preset is
// "field4" and "field2"; the six words of cBLNotifySettings_TRH are one
// binary entry "words".
//
// The tables register themselves from a static initialiser; nothing here is
// called. Static data, immutable after module initialisation.
#pragma once
