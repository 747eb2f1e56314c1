// The product's policy, a tree of cCfgEx nodes, as the agent's Params and
// back. A node of type "ZQPRSS_TASKS_POLICY" is a container whose content is
// its children; every other node is a leaf whose fields travel as one
// cProfileEx record through the converter in its policy format. Each node's
// Params is {"ZQPRSS_Val": content, "ZQPRSS_Mnd": false}; a container's
// content holds one sub-Params per child, named by the child's type.
//
// PolicyTreeConverter adds only the tree structure; the fields, their
// wrappers and masks are the converter's (common/converter.h). It raises
// nothing of its own: a missing "ZQPRSS_Val" gives a container without
// children or a leaf filled from an empty record, and a leaf read ignores
// the converter's result (values of a kind the record does not have are
// left out). A node written that the converter could not write whole is
// its failed result: a part of a node is not the node. Agent SDK errors (no
// memory) pass to the caller.
//
// The agent builds what ParamsToCfgEx reads, so containers nest at most
// kMaxPolicyDepth levels below the node it is handed; a container deeper
// than that is traced and left with its type alone. Real policies are two
// or three levels deep.
//
// Threads: one thread at a time per converter and per tree.
#pragma once

#include <cstdint>

#include "common/converter.h"
#include "common/records/profile_records.h"
#include "sdk/agent/zqpar.h"

// What the product link does to a policy node of the application-control
// profile before it is written: merges the cached custom application
// categories into its settings.
class CustomCategoriesMerger {
 public:
  virtual bool UpdateCustomCategories(cCfgEx& node) = 0;

 protected:
  ~CustomCategoriesMerger() = default;
};

class PolicyTreeConverter {
 public:
  static constexpr uint32_t kMaxPolicyDepth = 32;
  // The field mask of the records a node is read into and written from.
  static constexpr uint32_t kRecordMask = 0x397;

  // Both may be null: no product link.
  PolicyTreeConverter(ZQParamsController* controller, CustomCategoriesMerger* merger)
      : m_controller(controller), m_merger(merger) {}

  // The node into *out, creating the Params there when *out is null (the
  // caller owns its one reference). The first failed result of a leaf's
  // conversion, or 0.
  int32_t CfgExToParams(const cCfgEx& node, ZQPAR::Params** out) const;
  // The input (null: node left as it is) into node; every value the records
  // take is deleted from the input. The node keeps its own field mask.
  void ParamsToCfgEx(ZQPAR::Params* input, cCfgEx& node) const;

 private:
  void ReadNode(ZQPAR::Params* input, cCfgEx& node, uint32_t depth) const;
  void ReadLeaf(ZQPAR::Params* input, cCfgEx& node) const;

  ZQParamsController* m_controller;
  CustomCategoriesMerger* m_merger;
};
