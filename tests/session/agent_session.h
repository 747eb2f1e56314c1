// The agent's side of a swept session: what the simulated product holds for
// it (a task, a quarantined object and its threat, an APS object, escrow
// data) and the operations an agent makes while the product is connected,
// each recorded with its answer (tests/session/agent_answers.h), and one
// product event of each family fired at the connector.
//
// Everything runs on the calling thread: event firings and deliveries wait
// for their framework thread, so the calls made on it come in the same order
// in every run. The connector's queued work may still log its calls between
// them, also inside an operation's range of the call log.
#pragma once

#include <string>

#include "sdk/agent/zqconn.h"
#include "testbed/velda/control.h"
#include "tests/session/agent_answers.h"

namespace qvr::test {

class AgentSession {
 public:
  explicit AgentSession(velda::testbed::Control& control) : control_(control) {}
  AgentSession(const AgentSession&) = delete;
  AgentSession& operator=(const AgentSession&) = delete;
  // Removes the stored quarantine file.
  ~AgentSession();

  // What the product holds for the operations; the same before every run.
  void Prepare();
  // Every operation, its answer appended to `answers`.
  void Operations(ZQCONN::Connector* root, Answers& answers);
  // One product event of each family: the product's own event message and
  // every event source the connector subscribes to.
  void FireEvents();

 private:
  void RemoveStoredObject();

  velda::testbed::Control& control_;
  std::wstring storedObject_;
};

}  // namespace qvr::test
