// The services the simulated Task Manager hands out by name (slot 22) and
// takes back (slot 23): "quarantine", "Ulvaris", "ProductServices",
// "CryptoHelperService" and "Report", each a framework object of its own per
// request, recorded. The crypto helper transforms texts by its answer table,
// else by a reversible transform of its own (product_control.h);
// "quarantine" opens the objects of the quarantine storage
// (quarantine_control.h). "ProductServices" keeps the records stored through
// it (slots 4 and 5) as bytes by profile and value name, for every service
// object alike, and localizes message ids by its text table (slot 16).
//
// Threading: any thread; the tables are under the framework's state lock.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "testbed/velda/product/product_control.h"

namespace velda::testbed {

// Interface ids the simulated framework gives these objects (its choice).
constexpr uint32_t kIidProductService = 0xFFFF0002u;
constexpr uint32_t kIidCryptoHelper = 0xFFFF0003u;

result_t GetProductService(velda::IObject* requester, const char* name, velda::IObject** out);
result_t ReleaseProductService(velda::IObject* service);

void SetServiceResult(const std::string& name, result_t result);
std::vector<ServiceRequest> ServiceRequests();
void SetCryptAnswer(const std::wstring& input, const std::wstring& output);
std::vector<std::pair<uint32_t, std::wstring>> CryptCalls();
void SetStoredSettings(const std::string& profile, const std::string& valueName, const cSerializable* record);
std::vector<StoredSettingsCall> StoredSettingsCalls();
void SetLocalizedText(const std::string& messageId, const std::wstring& text);

}  // namespace velda::testbed
