// The product's field tables and descriptors of its device and
// vulnerability-id records, registered with the simulated framework when
// vdremote.dll loads.
//
// Field names the product chooses, written here once: cDcDeviceInfo
// "kind", "deviceClass", "name", "deviceId", "vidPid", "field6", "field7",
// "description", "field9", "field10"; cDcDeviceInfoRequest "devices";
// cVulnerabilityInfoIDs "ids".
//
// The tables register themselves from a static initialiser; nothing here is
// called. Static data, immutable after module initialisation.
#pragma once
