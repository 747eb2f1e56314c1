// The agent's firewall ports as product packet rules: the kept list and the
// answer to the product's request for it.
#include "common/records/firewall_records.h"
#include "connector/product_link/product_connector.h"

void CProductConnector::SetupNodarFirewallRules(ZQPAR::Params*) {
  // Nothing kept yet: the rules are built by the firewall code.
}

void CProductConnector::FillAgentFirewallRules(cAHFWSettings* request) {
  // Until rules are kept, the request gets the copy of none.
  request->packetRules.clear();
}
