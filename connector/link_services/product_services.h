// ProductServices: what the network lists and the packers ask of the product
// link, which creates them and dispatches to them: the services a connection
// fetched, the texts the product gives for an item, the quarantine scan, the
// list-change notice, and the hold on the link an agent call takes. The link
// (CProductConnector) implements it; the lists and packers see only this, so
// they sit beneath the link and not beside it.
//
// `g_pProductServices` designates the link through it exactly while
// `g_pProduct` designates the link itself: from the end of its constructor
// to the start of its destructor.
//
// Threads: any agent thread, several at once; each call keeps the link's own
// rules (a service is valid while its use lives; a hold keeps the link from
// stopping under it; nothing here takes the product-link lock).
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "common/records/rec_string.h"
#include "connector/link_services/in_flight_calls.h"
#include "connector/link_services/service_set.h"
#include "sdk/agent/zqconn.h"
#include "sdk/velda/object.h"

class ApsObjectsManager;

namespace link_services {

class ProductServices {
 public:
  ProductServices(const ProductServices&) = delete;
  ProductServices& operator=(const ProductServices&) = delete;

  // The agent's calls: each holds the link for its whole length; empty once
  // the link stops. What the agent keeps beyond one call notes the start it
  // was made in and holds the link only while that start still runs.
  virtual InFlightCalls::Hold HoldForMemberCall() = 0;
  virtual uint32_t MemberCallStart() = 0;
  virtual InFlightCalls::Hold HoldForMemberCallOf(uint32_t start) = 0;

  // The quarantine and the NDS service of the current connection as a use
  // of its set; empty without one.
  virtual ServiceUse QbGetService() = 0;
  virtual ServiceUse NDSGetService() = 0;
  // A service of the Task Manager by name for one use: the lookup's result;
  // `use` runs only for a service.
  virtual velda::result_t WithNamedService(const char* name, const std::function<void(velda::IObject*)>& use) = 0;
  // With one reference added, or null.
  virtual ApsObjectsManager* GetApsObjectsManager() = 0;

  // The quarantine and backup scan of the agent's ids (the APS positions
  // left out); true when the product took it.
  virtual bool ScanQBItems(velda::IObject* service, const ZQSTD::TYWSTRARR& ids,
                           const std::set<int32_t>& apsPositions) = 0;
  // "NLST: ItemModified" of the ids; nothing without ids.
  virtual void NotifyListItemsModified(const std::vector<uint64_t>& ids, const wchar_t* listName) = 0;

  // The product's texts for an item and a package; empty when it gives none.
  virtual cRecString GetAppItemThreatInfoText(uint32_t idLow, uint32_t idHigh) = 0;
  virtual cRecString GetQBObjectThreatInfoText(uint32_t idLow, uint32_t idHigh) = 0;
  virtual cRecString GetPackageInfoText() = 0;

 protected:
  ProductServices() = default;
  // Never deleted through this view: the root holds the link by value.
  ~ProductServices() = default;
};

}  // namespace link_services

// The product link's services, from the end of its constructor to the start
// of its destructor.
extern link_services::ProductServices* g_pProductServices;
