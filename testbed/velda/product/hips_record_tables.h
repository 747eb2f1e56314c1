// The product's field tables and descriptors of its host intrusion
// prevention settings and their resource, application, rule, firewall and
// categorizer parts, registered with the simulated framework when
// vdremote.dll loads.
//
// Field names the product chooses, written here once: the named members
// keep their names ("children", "chainGroups", "resources", "applications",
// "firewall", "categorizer", "held"); fields carried under positional names
// keep them; runs of words are one binary entry each; padding has no entry.
//
// The tables register themselves from a static initialiser; nothing here is
// called. Static data, immutable after module initialisation.
#pragma once
