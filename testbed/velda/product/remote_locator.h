// The simulated product's remote ruk service locator (the export
// VDGetRemoteServiceLocator on a "TaskManager" proxy) and what it hands out:
// the seven event sources (sdk/product/remote_services.h) with their
// subscriptions, the threat statistics, the encryption agent facade, and the
// application start log (testbed/velda/product/application_start_log.h), the
// threat manager and threat operations (testbed/velda/product/threat_manager.h),
// and the GNX routing service, which copies out every structure it receives. Each
// is a reference-counted ruk object, recorded and counted while alive.
//
// Threading: any thread; the tables are under the framework's state lock,
// which is not held while a subscriber is released.
#pragma once

#include <cstdint>
#include <vector>

#include "ruk/interfaces.h"
#include "testbed/velda/product/product_control.h"

namespace velda::testbed {

std::vector<ruk::IObject*> Subscribers(uint32_t sourceId);
// As Subscribers, each with one reference taken under the lock for the caller.
std::vector<ruk::IObject*> HeldSubscribers(uint32_t sourceId);
void SetThreatStatistics(const uint32_t (&words)[8]);
ruk::IObject* AgentCallback();
size_t LiveLocatorObjects();
std::vector<GnxSettingsCopy> GnxSettingsReceived();
void HoldGnxService(bool hold);
size_t GnxCallsHeld();

}  // namespace velda::testbed
