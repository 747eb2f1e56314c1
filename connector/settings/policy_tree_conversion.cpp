/*
 * Walks a policy tree recursively in both directions, with the node's type deciding the path: a
 * container recurses into its children, anything else passes through a temporary cProfileEx record
 * and the converter. Writing creates the nested Params as it descends and stops at the first
 * failed leaf. Reading takes the child types from the value names, consumes what the leaf records
 * accept and carries a depth count to bound the recursion.
 */
#include "connector/settings/policy_tree_conversion.h"

#include <cwchar>

#include "common/converter_reading.h"
#include "common/records/framework_binding.h"
#include "common/sdk_ptr.h"
#include "common/sdk_text_helpers.h"
#include "connector/product_link/profile_tree_helpers.h"

namespace {

constexpr wchar_t kContainerType[] = L"ZQPRSS_TASKS_POLICY";
constexpr wchar_t kValueName[] = L"ZQPRSS_Val";
constexpr wchar_t kAppControlProfile[] = L"EntAppControl";

bool IsContainer(const cCfgEx& node) { return node.type == kContainerType; }

// The sub-Params of parent under name, one reference held; null when missing
// or not a Params (or without create).
SdkPtr<ZQPAR::Params> SubParams(ZQPAR::Params* parent, const wchar_t* name, bool create) {
  // GetOrCreateSubParams hands back a reference that Attach takes over without adding another, so
  // the holder's release balances it.
  SdkPtr<ZQPAR::Params> sub;
  ZQPAR::Params* found = nullptr;
  sub.Attach(GetOrCreateSubParams(&found, name, parent, create));
  return sub;
}

}  // namespace

int32_t PolicyTreeConverter::CfgExToParams(const cCfgEx& node, ZQPAR::Params** out) const {
  if (*out == nullptr) ZQPAR_CreateParams(out);
  SdkPtr<ZQPAR::Params> content = SubParams(*out, kValueName, true);
  if (!content) return 0;
  if (IsContainer(node)) {
    for (const cCfgEx& child : node.children) {
      SdkPtr<ZQPAR::Params> slot = SubParams(content.get(), child.type.c_str(), true);
      if (!slot) continue;
      // The slot already exists, so the recursive call finds a non-null target and fills it in
      // place instead of creating a new Params.
      ZQPAR::Params* target = slot.get();
      const int32_t converted = CfgExToParams(child, &target);
      // Siblings converted before the failure stay in the output, so a caller must not use the
      // Params after a negative result.
      if (converted < 0) return converted;
    }
    return 0;
  }
  cProfileEx record(kRecordMask);
  ProfileExFromCfgEx(record, node);
  // The framework copies the names and may fail to: a node without them is
  // another node to the agent.
  if (std::wcscmp(record.type.c_str(), node.type.c_str()) != 0 ||
      std::wcscmp(record.name.c_str(), node.name.c_str()) != 0)
    return velda::kErrOutOfMemory;
  ZQParams context(content.get(), ZQParams::kFlagPolicy, m_controller, &record.cfg.unsupportedFields);
  const int32_t converted = context.Serialize(&record, kSerIdBase);
  // Positive results of the converter count as success and are flattened to 0.
  return converted < 0 ? converted : 0;
}

void PolicyTreeConverter::ParamsToCfgEx(ZQPAR::Params* input, cCfgEx& node) const { ReadNode(input, node, 0); }

void PolicyTreeConverter::ReadNode(ZQPAR::Params* input, cCfgEx& node, uint32_t depth) const {
  if (input == nullptr) return;
  if (!IsContainer(node)) {
    ReadLeaf(input, node);
    return;
  }
  node.name = kContainerType;
  SdkPtr<ZQPAR::Params> content = SubParams(input, kValueName, false);
  if (!content) return;
  // The handed-in node has depth 0, so containers at depths 0 to 31 are opened and one at depth 32
  // is not. A leaf at depth 32 is still read, because leaves are handled before this check.
  if (depth >= kMaxPolicyDepth) {
    Trace(g_root, 300,
          "CON\t[PolicyTreeConverter::ParamsToCfgEx] Policy nested deeper than %u levels: its content is left out",
          kMaxPolicyDepth);
    return;
  }
  SdkWStringArray names;
  content->GetValueNames(&names.get());
  for (unsigned long i = 0; i < names.Count(); ++i) {
    const wchar_t* name = names.At(i);
    cCfgEx* child = node.children.push_back();
    if (child == nullptr) return;
    // The type must be set before the recursion, which uses it to tell container from leaf. If the
    // value is not a Params, sub is null and the child keeps just this type.
    child->type = name;
    SdkPtr<ZQPAR::Params> sub = SubParams(content.get(), name, false);
    ReadNode(sub.get(), *child, depth + 1);
  }
}

void PolicyTreeConverter::ReadLeaf(ZQPAR::Params* input, cCfgEx& node) const {
  cProfileEx record(kRecordMask);
  SdkPtr<ZQPAR::Params> content = SubParams(input, kValueName, false);
  ZQParams context(content.get(), ZQParams::kFlagPolicy | ZQParams::kFlagConsume, m_controller,
                   &record.cfg.unsupportedFields);
  cSerializable* target = &record;
  context.Deserialize(&target, kSerIdBase);
  // Copying the record overwrites the node's mask with the record's, so the node's own is saved
  // here and put back afterwards.
  const uint32_t mask = node.contentMask;
  CfgExFromProfileEx(node, record);
  node.contentMask = mask;
  // Runs last because the merger works on the settings just copied into the node. The test is on
  // the node's name, not its type.
  if (node.name == kAppControlProfile && m_merger != nullptr) m_merger->UpdateCustomCategories(node);
}
