// What the product's remote ruk service locator (VDGetRemoteServiceLocator
// on the "TaskManager" proxy) hands out: the event sources, the threat
// statistics, the encryption agent facade, with their ids.
//
// Event sources have the slots of IRukEventSource (common/framework_objects.h):
// 3 subscribe a receiver, 4 unsubscribe with a cookie; the cookie of a
// subscription is the receiver's address. Choices made here once: the
// statistics' slot 3 takes (out block, 0, 0); the facade's slot 3 takes the
// callback object or null.
//
// Threading: the product may be called from any thread.
#pragma once

#include <cstdint>

#include "ruk/interfaces.h"

namespace product {

// Event sources, asked for with GetService(id, 0), in the order the
// connector subscribes them.
constexpr uint32_t kSourceAppStartLog = 0x9A84C54Fu;
constexpr uint32_t kSourceAppControl = 0x20409ED6u;
constexpr uint32_t kSourceThreats = 0x20A7E97Eu;
constexpr uint32_t kSourceFdeInfo = 0xE1D26E22u;
constexpr uint32_t kSourceFdeService = 0xA14759BEu;
constexpr uint32_t kSourceFleErrors = 0x36AC0133u;
// The GNX ask-user events source of the APS objects.
constexpr uint32_t kSourceGnxAps = 0x31A6D1B3u;

// The encryption agent facade: GetService(kIidEncryptionFacade, 0).
constexpr uint32_t kIidEncryptionFacade = 0x6C628250u;

struct IEncryptionAgentFacade : ruk::IObject {
  static constexpr ruk::iid_t IID = kIidEncryptionFacade;
  // slot 3: registers the agent callback (null unregisters).
  virtual ruk::result_t SetAgentCallback(ruk::IObject* callback) = 0;

 protected:
  ~IEncryptionAgentFacade() = default;
};

}  // namespace product

namespace threats {

// The anti-malware statistics block of eight 32-bit words (declared with
// the records that carry it, common/records/message_records.h).
struct StatInfo;

// GetService(IStatistics::IID, kSidStatistics).
constexpr uint32_t kSidStatistics = 0x70A41152u;

struct IStatistics : ruk::IObject {
  static constexpr ruk::iid_t IID = 0x88867602u;
  // slot 3: fills the block.
  virtual ruk::result_t GetStatistics(StatInfo* block, uint32_t reserved1, uint32_t reserved2) = 0;

 protected:
  ~IStatistics() = default;
};

}  // namespace threats
