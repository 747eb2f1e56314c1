// Access to the product's threat manager, which holds the objects of the
// lists "Quarantine", "Backup" and "TIF": the collection code of a list
// name, the manager and a collection reached through a service locator, the
// threat operations, the exception these throw with the trace of a caught
// one, and the web-object test of a threat description.
//
// Threading: any thread; no state, no lock.
#pragma once

#include <cstdint>
#include <string>

#include "common/code_contracts.h"
#include "ruk/interfaces.h"
#include "ruk/objptr.h"
#include "sdk/product/threat_manager.h"

namespace threat_api {

// A failed step of the threat-manager helpers: the place of the failed check
// and what failed.
class ThreatException : public code_contracts::InvariantViolationException {
 public:
  using InvariantViolationException::InvariantViolationException;
  ~ThreatException() override;
};

// The threat manager, with one reference for the caller; the locator's
// reference is released. Throws ThreatException ("Failed to get threat
// manager, error: ...") when the locator does not hand it out.
ruk::objptr_t<threats::IManager> GetThreatManager(ruk::objptr_t<ruk::IServiceLocator> locator);

// The manager's collection of `code`, with one reference for the caller;
// null when the manager answers success without one. Throws ThreatException
// for the manager ("Failed to get threat manager") or the collection
// ("Failed to get threat collection").
ruk::objptr_t<threats::ICollection> GetThreatCollection(ruk::IServiceLocator* locator, int32_t code);

}  // namespace threat_api

// The collection code of a list name (exact, case-sensitive): "Quarantine"
// 2, "Backup" 4, "TIF" 1, any other -1.
int32_t ListNameToCollectionType(const std::wstring& listName);

// Throws threat_api::ThreatException when check.result is negative: its
// place is check.where, its message `message`, ", error: " and the result's
// text.
void ThrowIfThreatError(const code_contracts::ResultCheck& check, const std::string& message);

// Traces a caught ThreatException at level 400: its message, then its place.
void TraceThreatException(const threat_api::ThreatException& exception);

// The threat operations from a new remote service locator, with one
// reference; null when the locator refuses them. A VeldaException from
// getting the locator passes.
ruk::objptr_t<antimalware::IThreatsOperations> GetThreatsOperations();

// True for a web object: kind 0x10006, or a name that begins with
// "http://", "https://" or "ftp://" (case-sensitive).
bool IsWebObject(const threats::ThreatItemDescription& description);
