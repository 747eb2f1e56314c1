// The product's field tables and descriptors of its application-control
// records: the task's settings and rules, the criteria and custom
// categories, and the policy settings that hold the categories
// (0x41E66522, laid out as common/records/app_control_records.h says),
// registered with the simulated framework when vdremote.dll loads.
//
// Field names the product chooses, written here once: the named members
// keep their names ("rules", "controllerSettings", "customCategories",
// "modificationCounter", "criteria", "fileInfo", "fileVersion", ...);
// fields carried under positional names keep them; runs of words are one
// binary entry each; padding has no entry. The ordinals of "rules" and
// "controllerSettings" in the policy settings (0 and 1 of its own level)
// give their mandatory bits.
//
// The tables register themselves from a static initialiser; nothing here is
// called. Static data, immutable after module initialisation.
#pragma once
