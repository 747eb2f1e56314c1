#include "connector/entry/encryption_info_provider.h"

#include <new>

#include "common/barriers.h"
#include "common/records/framework_binding.h"
#include "common/remote_helpers.h"
#include "connector/encryption/escrow_collection.h"
#include "connector/encryption/request_guid.h"
#include "connector/entry/agent_object.h"
#include "connector/product_link/product_connector.h"
#include "ruk/exception.h"

namespace {

const wchar_t* FullText(const ruk::string16_t& text) { return text.c_str() != nullptr ? text.c_str() : L""; }

// The agent errors of the escrow exchange: no remote locator 1182, a failed
// product step 1185, a request id that does not parse 1187 "requestId".
// Memory exhaustion becomes 1183 at the barrier.
template <class Operation>
void MapEscrowErrors(Operation&& operation) {
  try {
    operation();
  } catch (const remote_api::VeldaException& e) {
    TraceVeldaException(e);
    QVR_RAISE_AGENT_ERROR(ZQSTDERR_OPERATION_FAILED);
  } catch (const ruk::ResultCodeException& e) {
    Trace(g_root, 400, "ResultCodeException occurred: %S", FullText(e.GetFullText()));
    QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_INITIALIZED);
  } catch (const encryption_info::RequestIdError& e) {
    Trace(g_root, 300, "CON\tCEncryptionInfoProviderImpl: the request id is invalid: %s", e.what());
    QVR_RAISE_INVALID_ARGUMENT("requestId");
  }
}

// The product link, when the root made one, held for the call: its stop
// lets the framework's locator go only once the exchange is over (1185
// while it stops or after). Without a root the framework is the caller's.
link_services::InFlightCalls::Hold HoldLinkIfAny() {
  return g_pProduct != nullptr ? RequireHeldLink(g_pProduct) : link_services::InFlightCalls::Hold();
}

}  // namespace

long CEncryptionInfoProviderImpl::Release() { return ReleaseWithoutDelete(m_refCount); }

bool CEncryptionInfoProviderImpl::QueryInterface(const char* name, void** ppObject) {
  return qvr::barriers::RaiseToAgent([&] {
    return QueryInterfaceByName(name, ppObject, {{"ZQSTD::ZQBaseQI", this}, {"ZQCONN::EncryptionInfoProvider", this}});
  });
}

void CEncryptionInfoProviderImpl::GetEncryptionInfo(ZQPAR::Params** ppInfo) {
  qvr::barriers::RaiseToAgent([&] {
    if (ppInfo == nullptr) QVR_RAISE_INVALID_ARGUMENT("ppInfo");
    const auto linkHold = HoldLinkIfAny();
    MapEscrowErrors([&] {
      SdkPtr<ZQPAR::Params> info = encryption_info::CollectEscrowInfo(nullptr);
      // The original goes to the agent with its reference: the connector
      // keeps no copy of the keys and passwords it carries.
      if (info) *ppInfo = info.Detach();
    });
  });
}

void CEncryptionInfoProviderImpl::OnEncyptionInfoAccepted(const wchar_t* requestId) {
  qvr::barriers::RaiseToAgent([&] {
    // No request is named: the product is never told of one.
    if (requestId == nullptr) QVR_RAISE_INVALID_ARGUMENT("requestId");
    const auto linkHold = HoldLinkIfAny();
    MapEscrowErrors([&] { encryption_info::AcknowledgeEscrow(requestId, true); });
  });
}

void CEncryptionInfoProviderImpl::OnEncyptionInfoFailed(const wchar_t* requestId, int32_t) {
  qvr::barriers::RaiseToAgent([&] {
    if (requestId == nullptr) QVR_RAISE_INVALID_ARGUMENT("requestId");
    const auto linkHold = HoldLinkIfAny();
    MapEscrowErrors([&] { encryption_info::AcknowledgeEscrow(requestId, false); });
  });
}
