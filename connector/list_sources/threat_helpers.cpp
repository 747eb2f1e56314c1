/*
 * Reaches the threat manager, its collections and the threat operations through a service locator,
 * and classifies list names and threat descriptions by two fixed tables. GetThreatCollection
 * builds on GetThreatManager, and both hand their result with the place of the check to
 * ThrowIfThreatError, which turns a negative one into a ThreatException that TraceThreatException
 * can log. GetThreatsOperations obtains its locator itself and answers a refusal with null instead
 * of throwing.
 */
#include "connector/list_sources/threat_helpers.h"

#include <cwchar>

#include "common/records/framework_binding.h"
#include "common/remote_helpers.h"
#include "ruk/result_text.h"
#include "ruk/text.h"
#include "sdk/velda/results.h"

namespace {

// The place the helpers' checks report.
constexpr char kSourceUnit[] = "threat_helpers";

struct CollectionName {
  const wchar_t* listName;
  int32_t code;
};
const CollectionName kCollections[] = {
    {L"Quarantine", threats::kCollectionQuarantine},
    {L"Backup", threats::kCollectionBackup},
    {L"TIF", threats::kCollectionTif},
};

const wchar_t* const kWebPrefixes[] = {L"http://", L"https://", L"ftp://"};

}  // namespace

namespace threat_api {

ThreatException::~ThreatException() = default;

ruk::objptr_t<threats::IManager> GetThreatManager(ruk::objptr_t<ruk::IServiceLocator> locator) {
  ruk::objptr_t<threats::IManager> manager;
  // A null locator is not called but given an error code, so it throws like a refusal. A success
  // that delivers no manager passes the check and returns null.
  const ruk::result_t res =
      locator ? locator->GetService(threats::IManager::IID, threats::kSidThreatManager, manager.VoidRef())
              : ruk::result_t(velda::kErrInvalidArgument);
  ThrowIfThreatError({res, {"res", __PRETTY_FUNCTION__, kSourceUnit, __LINE__}}, "Failed to get threat manager");
  return manager;
}

ruk::objptr_t<threats::ICollection> GetThreatCollection(ruk::IServiceLocator* locator, int32_t code) {
  ruk::objptr_t<ruk::IServiceLocator> held(locator);
  ruk::objptr_t<threats::IManager> manager = GetThreatManager(held);
  ruk::objptr_t<threats::ICollection> collection;
  // Success without a manager is not an error here: the caller gets a null collection and must
  // test for it.
  if (!manager) return collection;
  const ruk::result_t res = manager->GetCollection(0, 0, code, collection.Ref());
  ThrowIfThreatError({res, {"res", __PRETTY_FUNCTION__, kSourceUnit, __LINE__}}, "Failed to get threat collection");
  return collection;
}

}  // namespace threat_api

int32_t ListNameToCollectionType(const std::wstring& listName) {
  for (const CollectionName& c : kCollections)
    if (listName == c.listName) return c.code;
  return threats::kNoCollection;
}

void ThrowIfThreatError(const code_contracts::ResultCheck& check, const std::string& message) {
  if (check.result >= 0) return;
  throw threat_api::ThreatException(
      check.where, message + ", error: " + ruk::text::ToStdString(ruk::ResultCodeToString(check.result)));
}

void TraceThreatException(const threat_api::ThreatException& exception) {
  Trace(g_root, 400, "CON\tThreatException occured with description : %s", exception.message().c_str());
  Trace(g_root, 400, "CON\tException details are: %s", code_contracts::FormatSourceInfo(exception.where()).c_str());
}

ruk::objptr_t<antimalware::IThreatsOperations> GetThreatsOperations() {
  ruk::objptr_t<ruk::IServiceLocator> locator = remote_api::GetServiceLocator();
  ruk::objptr_t<antimalware::IThreatsOperations> operations;
  const ruk::result_t res = locator ? locator->GetService(antimalware::IThreatsOperations::IID, 0, operations.VoidRef())
                                    : ruk::result_t(velda::kErrInvalidArgument);
  locator.reset();
  // Guarantees null after a failure, whatever the failed call left in the pointer.
  if (res < 0) operations.reset();
  return operations;
}

bool IsWebObject(const threats::ThreatItemDescription& description) {
  if (description.kind == threats::kWebObjectKind) return true;
  const wchar_t* name = description.objectName.c_str();
  if (name == nullptr) return false;
  for (const wchar_t* prefix : kWebPrefixes)
    if (std::wcsncmp(name, prefix, std::wcslen(prefix)) == 0) return true;
  return false;
}
