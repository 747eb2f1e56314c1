// CProductConnector: the single link to the product, contained by value in
// the root object. The root calls InitProductConnector at integration start
// and DeinitProductConnector at integration stop; the member objects receive
// its address as their product link.
//
// The start-up into the product framework is not built yet: start-up
// remembers the notifier and fails with kProductLinkUnavailable, and
// shutdown has nothing to undo.
//
// Threads: the root calls start-up and shutdown from the agent's thread.
#pragma once

#include <cstdint>

#include "sdk/agent/zqconn.h"
#include "sdk/velda/results.h"

class cProductEvent;

class CProductConnector {
 public:
  // The start-up result while no framework link can be made.
  static constexpr int32_t kProductLinkUnavailable = velda::kErrNotInitialized;

  CProductConnector() = default;
  ~CProductConnector() = default;
  CProductConnector(const CProductConnector&) = delete;
  CProductConnector& operator=(const CProductConnector&) = delete;

  // A framework result, negative on failure. The notifier is kept without a
  // reference until the next start-up replaces it.
  int32_t InitProductConnector(ZQCONN::Notifier* notifier);
  // Always true: every step skips what does not exist.
  bool DeinitProductConnector();

  ZQCONN::Notifier* Notifier() const { return m_pNotifier; }

  // Hands one product event to the agent (connector/event_publishing.cpp):
  // true when it was published or is never published, false for a null
  // record, attributes that could not be filled or a failed agent call.
  // Runs on the thread that delivers product messages; takes no lock.
  bool PublishEvent(const cProductEvent* event);

 private:
  ZQCONN::Notifier* m_pNotifier = nullptr;
};
