#include "connector/product_link/product_connector.h"

int32_t CProductConnector::InitProductConnector(ZQCONN::Notifier* notifier) {
  m_pNotifier = notifier;
  return kProductLinkUnavailable;
}

bool CProductConnector::DeinitProductConnector() { return true; }
