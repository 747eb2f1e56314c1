// The product's field tables and descriptors of its firewall address, rule,
// network and agent firewall settings records, registered with the
// simulated framework when vdremote.dll loads.
//
// Field names the product chooses, written here once: the records' member
// names ("address", "scopeId", "zone", "version", "ipv4", "ipv6", "first",
// "second", "name", "protocol", "direction", "firstPorts",
// "firstAddresses", "secondPorts", "secondAddresses", "flags", "byteValue",
// "lastValue", "packetByte1", "packetByte2", "rules", "mode",
// "packetRules", "appRules", "networks", ...); runs of words and bytes are
// one binary entry each; padding has no entry. The 16-byte block of
// cFwAppRule is "Hash", which the converter leaves out.
//
// The tables register themselves from a static initialiser; nothing here is
// called. Static data, immutable after module initialisation.
#pragma once
