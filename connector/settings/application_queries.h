// The hub's statistics and properties read from the product through the
// product link: the profile tree with live statistics, the anti-virus
// service's statistics, and the application properties' sections
// (connector/settings/application_statistics.h).
//
// Each raises 1185 without a link where the agent operation does; the
// properties raise 1195 when the product cannot answer for its state.
//
// Threads: agent threads; the link's own calls take its locks.
#pragma once

#include "common/records/product_settings_records.h"
#include "sdk/agent/zqpar.h"

class CProductConnector;

namespace application_queries {

// The profile tree's root and its listed children with a type, with live
// statistics, into *out (a new Params); *out untouched when the tree
// cannot be read.
void GetAppStatistics(CProductConnector* link, ZQPAR::Params** out);
// The statistics of the profile "Ulvaris" copied (not added) into out.
bool GetNdsStatistics(CProductConnector* link, cNDSStatistics& out);
// The properties into *out (a new Params); *out untouched on failure.
void GetApplicationProperties(CProductConnector* link, ZQPAR::Params** out);

}  // namespace application_queries
