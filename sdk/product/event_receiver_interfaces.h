// The product's event and callback interfaces that the connector implements
// and hands to the product: the six event-receiver interfaces, the
// encryption agent callback and the GNX ask-user events, with their ids.
//
// The event operations after the three ruk::IObject slots are those of the
// product's event sources; an interface whose events the connector does not
// receive yet carries only its id. Declarations only.
//
// The launch record and the verdict context of the application control are
// the product's; only the fields the connector reads have names, the rest is
// kept as opaque bytes so the offsets hold.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ruk/basic_string.h"
#include "ruk/interfaces.h"
#include "ruk/vector.h"

namespace app_ctrl {
struct IApplicationStartLogEvents : ruk::IObject {
  static constexpr ruk::iid_t IID = 0x15D8C7B3u;
  // slots 3 to 5: a start record of this id was added, modified, deleted.
  virtual ruk::result_t OnRecordAdded(const uint64_t& id) = 0;
  virtual ruk::result_t OnRecordModified(const uint64_t& id) = 0;
  virtual ruk::result_t OnRecordDeleted(const uint64_t& id) = 0;

 protected:
  ~IApplicationStartLogEvents() = default;
};
// One application launch the application control ruled on.
struct AppLaunchRecord {
  uint64_t id = 0;
  ruk::string16_t text;  // sent with the launch events as they are
  uint8_t opaque40[416] = {};
  const wchar_t* userSid = nullptr;  // the starting user's SID, standard text form
};
static_assert(offsetof(AppLaunchRecord, text) == 8, "the product's layout");
static_assert(offsetof(AppLaunchRecord, userSid) == 456, "the product's layout");

// What the verdict was reached under.
struct AppVerdictContext {
  uint8_t opaque0[64] = {};
  ruk::string16_t guidText;
};
static_assert(offsetof(AppVerdictContext, guidText) == 64, "the product's layout");

// Verdicts of OnLaunchVerdict.
constexpr uint32_t kVerdictAllowed = 1;
constexpr uint32_t kVerdictDenied = 2;
constexpr uint32_t kVerdictTestAllowed = 0x80000001u;
constexpr uint32_t kVerdictTestDenied = 0x80000002u;

struct IEnterpriseApplicationControlEvents : ruk::IObject {
  static constexpr ruk::iid_t IID = 0xD21B6CCDu;
  // slot 3: the verdict on one launch.
  virtual ruk::result_t OnLaunchVerdict(const AppLaunchRecord& launch, const AppVerdictContext& context,
                                        uint32_t verdict) = 0;

 protected:
  ~IEnterpriseApplicationControlEvents() = default;
};
}  // namespace app_ctrl

namespace antimalware {
// One threat whose storage state changed; entries are 24 bytes apart.
struct ThreatStorageStateChange {
  uint64_t threatId = 0;
  int32_t previousState = 0;
  int32_t newState = 0;
  bool flag1 = false;
  bool flag2 = false;
  uint8_t padding[6] = {};
};
static_assert(sizeof(ThreatStorageStateChange) == 24, "the product's layout");
static_assert(offsetof(ThreatStorageStateChange, flag2) == 17, "the product's layout");

struct IThreatEvents : ruk::IObject {
  static constexpr ruk::iid_t IID = 0x0428BEA6u;
  // slot 3: one batch of state changes, in the storage's order.
  virtual ruk::result_t OnThreatsStateChanged(const ruk::vector_t<ThreatStorageStateChange>& changes) = 0;

 protected:
  ~IThreatEvents() = default;
};
}  // namespace antimalware

namespace data_protection::facade {
struct IFdeInfoProviderEvents : ruk::IObject {
  static constexpr ruk::iid_t IID = 0x7CEA3D31u;
  // slot 3: the escrow data changed.
  virtual ruk::result_t OnChange() = 0;

 protected:
  ~IFdeInfoProviderEvents() = default;
};
struct IFdeServiceProviderEvents : ruk::IObject {
  static constexpr ruk::iid_t IID = 0x8B599BFCu;
  // slot 3: the accounts of the disk encryption changed.
  virtual ruk::result_t OnDiskAccountsChanged() = 0;

 protected:
  ~IFdeServiceProviderEvents() = default;
};
}  // namespace data_protection::facade

namespace FileEncryption {
struct EncryptionError;  // sdk/product/encryption_services.h
struct IEncryptionErrorsStorageEvents : ruk::IObject {
  static constexpr ruk::iid_t IID = 0x943276D9u;
  // slots 3 to 5: an error of the storage was added, modified, removed.
  virtual ruk::result_t OnErrorAdded(const EncryptionError& error) = 0;
  virtual ruk::result_t OnErrorModified(const EncryptionError& error) = 0;
  virtual ruk::result_t OnErrorRemoved(const EncryptionError& error) = 0;

 protected:
  ~IEncryptionErrorsStorageEvents() = default;
};
}  // namespace FileEncryption

namespace product::encryption_common {
struct IAgentCallback : ruk::IObject {
  static constexpr ruk::iid_t IID = 0x0F20CE71u;
  // slots 3 and 4: the plain result in the masked transfer form; slot 5:
  // the plain input in that form, the encrypted bytes as they are.
  virtual ruk::result_t DecryptByRemotePrivateKey(const ruk::vector_t<uint8_t>& encrypted,
                                                  ruk::vector_t<uint8_t>& masked) = 0;
  virtual ruk::result_t DecryptByLocalPrivateKey(const ruk::vector_t<uint8_t>& encrypted,
                                                 ruk::vector_t<uint8_t>& masked) = 0;
  virtual ruk::result_t EncryptByRemotePublicKey(const ruk::vector_t<uint8_t>& masked,
                                                 ruk::vector_t<uint8_t>& encrypted) = 0;

 protected:
  ~IAgentCallback() = default;
};
}  // namespace product::encryption_common

namespace gnx {
struct ApsObjectId;
struct IPersistentConfirmedAskUserEvents : ruk::IObject {
  static constexpr ruk::iid_t IID = 0x15A563BDu;
  // slots 3 and 4: the store added or removed the object of this id.
  virtual ruk::result_t OnObjectAdded(const ApsObjectId* id) = 0;
  virtual ruk::result_t OnObjectRemoved(const ApsObjectId* id) = 0;

 protected:
  ~IPersistentConfirmedAskUserEvents() = default;
};
}  // namespace gnx
