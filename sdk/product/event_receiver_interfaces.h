// The product's event and callback interfaces that the connector implements
// and hands to the product: the six event-receiver interfaces, the
// encryption agent callback and the GNX ask-user events, with their ids.
//
// Only the ids are fixed so far; the event operations after the three
// ruk::IObject slots belong to the product's event sources and are declared
// here when the connector starts receiving those events. Declarations only.
#pragma once

#include "ruk/interfaces.h"

namespace app_ctrl {
struct IApplicationStartLogEvents : ruk::IObject {
  static constexpr ruk::iid_t IID = 0x15D8C7B3u;

 protected:
  ~IApplicationStartLogEvents() = default;
};
struct IEnterpriseApplicationControlEvents : ruk::IObject {
  static constexpr ruk::iid_t IID = 0xD21B6CCDu;

 protected:
  ~IEnterpriseApplicationControlEvents() = default;
};
}  // namespace app_ctrl

namespace antimalware {
struct IThreatEvents : ruk::IObject {
  static constexpr ruk::iid_t IID = 0x0428BEA6u;

 protected:
  ~IThreatEvents() = default;
};
}  // namespace antimalware

namespace data_protection::facade {
struct IFdeInfoProviderEvents : ruk::IObject {
  static constexpr ruk::iid_t IID = 0x7CEA3D31u;

 protected:
  ~IFdeInfoProviderEvents() = default;
};
struct IFdeServiceProviderEvents : ruk::IObject {
  static constexpr ruk::iid_t IID = 0x8B599BFCu;

 protected:
  ~IFdeServiceProviderEvents() = default;
};
}  // namespace data_protection::facade

namespace FileEncryption {
struct IEncryptionErrorsStorageEvents : ruk::IObject {
  static constexpr ruk::iid_t IID = 0x943276D9u;

 protected:
  ~IEncryptionErrorsStorageEvents() = default;
};
}  // namespace FileEncryption

namespace product::encryption_common {
struct IAgentCallback : ruk::IObject {
  static constexpr ruk::iid_t IID = 0x0F20CE71u;

 protected:
  ~IAgentCallback() = default;
};
}  // namespace product::encryption_common

namespace gnx {
struct IPersistentConfirmedAskUserEvents : ruk::IObject {
  static constexpr ruk::iid_t IID = 0x15A563BDu;

 protected:
  ~IPersistentConfirmedAskUserEvents() = default;
};
}  // namespace gnx
