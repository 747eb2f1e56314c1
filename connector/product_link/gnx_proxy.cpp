// The product link's GNX proxy entries that start-up calls: the DNS resolver
// of the proxy routes, the settings cached in the settings cache and the
// job that pushes them to the product. The GNX proxy code fills them in; a
// start-up without them goes on as if each had nothing to do.
#include "connector/product_link/product_connector.h"

void CProductConnector::InitDnsResolver() {}

void CProductConnector::LoadGnxProxySettings() {}

void CProductConnector::GnxProxyUpdateJob(void*, uint32_t*) {}
