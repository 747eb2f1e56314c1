// The product link's settings writes: a profile or profile tree written
// back into the product, and the updater task's local settings kept apart
// by the product services.
//
// Threads: the synchronizers' agent threads, on records the caller owns.
// Each call holds the Task Manager lock shared while it uses the proxy (the
// service getter takes it on its own first).
#include "common/converter.h"
#include "common/records/framework_binding.h"
#include "common/records/profile_records.h"
#include "connector/product_link/product_connector.h"
#include "connector/product_link/profile_tree_helpers.h"
#include "sdk/product/task_manager.h"

namespace {

constexpr char kLocalMobileSettingsValue[] = "LocalMobileSettings";

// The leaves the product keeps as policy nodes even without children.
bool WrittenAsPolicyNode(const cRecString& name) {
  static const wchar_t* const kNames[] = {L"VulnsScan2rt", L"Firewall", L"HipsTask"};
  if (name.m_buffer == nullptr) return false;
  for (const wchar_t* known : kNames)
    if (std::wcscmp(name.c_str(), known) == 0) return true;
  return false;
}

}  // namespace

velda::result_t CProductConnector::ApplyProfileSettings(const cSerializable* record, uint32_t flags) {
  return WithTaskManager([&](product::ITaskManager* tm) -> velda::result_t {
    if (tm == nullptr) return velda::kErrNoTaskManager;
    if (record == nullptr || !record->IsBasedOn(cProfile::eSerId)) return velda::kErrInvalidArgument;
    const auto& profile = static_cast<const cProfile&>(*record);
    const std::string name = ConverterNarrowText(profile.name);
    if (!profile.IsBasedOn(cProfileEx::eSerId)) {
      return tm->SetProfileInfo(name.c_str(), &profile, m_pReciever.get(), flags);
    }
    const auto& tree = static_cast<const cProfileEx&>(profile);
    if (tree.profiles.list.empty() && !WrittenAsPolicyNode(tree.name)) {
      // The plain profile part alone: the product takes a leaf this way.
      const cProfile plain(tree);
      return tm->SetProfileInfo(name.c_str(), &plain, m_pReciever.get(), flags);
    }
    cCfgEx node(tree.profileMask | tree.cfg.contentMask);
    const int32_t filled = CfgExFromProfileEx(node, tree);
    if (filled < 0) return filled;
    // CfgExFromProfileEx copies the profile's configuration, mask included;
    // the node's mask is the one made for it.
    node.contentMask = tree.profileMask | tree.cfg.contentMask;
    return tm->SetProfileInfo(name.c_str(), &node, m_pReciever.get(), flags);
  });
}

template <class Fn>
velda::result_t CProductConnector::WithProductServices(const char* noServices, const char* failure, Fn&& call) {
  const link_services::ServiceUse services = GetProductServices();
  if (!services) {
    Trace(g_root, 300, noServices);
    return velda::kErrInvalidArgument;
  }
  const velda::result_t r = call(static_cast<product::IProductService*>(services.get()));
  if (velda::Failed(r)) {
    Trace(g_root, 300, failure, r);
    return r;
  }
  return 0;
}

velda::result_t CProductConnector::StoreLocalMobileSettings(const wchar_t* profile, const cSerializable* record) {
  const std::string name = ConverterW2A(profile);
  return WithProductServices("CON\t[UPD] CProductConnector::StoreLocalMobileSettings. Can't get product services",
                             "CON\t[UPD] CProductConnector::StoreLocalMobileSettings. Can't store settings, %terr",
                             [&](product::IProductService* services) {
                               return services->StoreSettings(name.c_str(), kLocalMobileSettingsValue, record);
                             });
}

velda::result_t CProductConnector::GetStoredLocalMobileSettings(const wchar_t* profile, cSerializable* record) {
  const std::string name = ConverterW2A(profile);
  return WithProductServices("CON\t[UPD] CProductConnector::GetStoredLocalMobileSettings. Can't get product services",
                             "CON\t[UPD] CProductConnector::GetStoredLocalMobileSettings. Can't get settings, %terr",
                             [&](product::IProductService* services) {
                               return services->ReadSettings(name.c_str(), kLocalMobileSettingsValue, record);
                             });
}
