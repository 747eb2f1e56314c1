// The simulated product's policy: one root container ("ZQPRSS_TASKS_POLICY")
// whose children are the policy nodes of the product's components, each
// known by its type name, with its profile name, its settings record (kept
// in the framework's serialized form) and its own child nodes.
//
// Reads and writes go through Task Manager slots 2 and 3 with no profile
// name and a cCfgEx record whose field mask says what is meant:
//   mask 8          the root: its children with their names only;
//   mask 9          the node of the record's type (the root for
//                   "ZQPRSS_TASKS_POLICY" and for no type), with
//                   settings and children;
//                   0x8000004C for a type the policy has no node of; a
//                   write of mask 9 replaces the node of its type (a
//                   container's children each replace theirs, and a node
//                   without a type is the root there too);
//   mask 0x200008   a write deletes the node of the record's type
//                   (0x8000004C when there is none).
// The default policy: "nds" ("Ulvaris"), "appctl" ("EntAppControl") and
// "sw2u" ("SW2U"), without settings.
//
// Threading: any thread; the table is under the framework's state lock.
#pragma once

#include <string>
#include <vector>

#include "testbed/velda/product/product_control.h"

class cSerializable;

namespace velda::testbed {

result_t ReadPolicy(cSerializable* record);
result_t WritePolicy(const cSerializable* record);

void SetPolicyNode(const std::wstring& type, const std::wstring& name, const cSerializable* settings);
void RemovePolicyNode(const std::wstring& type);
std::vector<PolicyNodeInfo> PolicyNodes();

}  // namespace velda::testbed
