/*
 * Keeps the simulated product's policy as one root node with children found by type, and answers
 * record reads and writes against it. Settings are stored as serialized bytes with their record
 * id, so the tree owns no live record objects. A read copies the wanted node under the state lock
 * and rebuilds records from the copy afterwards; a write converts the record first and then
 * changes the tree under the lock. The direct set, remove and list functions work on the same
 * tree, and the reset hook restores its three default children.
 */
#include "testbed/velda/product/policy_tree.h"

#include <algorithm>

#include "common/records/profile_records.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/framework/object_base.h"
#include "testbed/velda/framework/record_bytes.h"

namespace velda::testbed {
namespace {

constexpr wchar_t kContainerType[] = L"ZQPRSS_TASKS_POLICY";
// The masks are compared for equality, not tested bit by bit. 0x200008 contains the bit 8 as well,
// yet it does not ask for a list.
constexpr uint32_t kListMask = 8;
constexpr uint32_t kNodeMask = 9;
constexpr uint32_t kDeleteMask = 0x200008;

// A plain value: copying a node copies its whole subtree and the settings bytes, which is what
// lets a read leave the lock with its own copy.
struct Node {
  std::wstring type;
  std::wstring name;
  uint32_t settingsSerid = 0;
  std::string settings;  // serialized; empty when the record has no such form
  std::vector<Node> children;
};

struct PolicyState {
  Node root;
};

// Created on first use and never destroyed, so it is there for static initialisers and for calls
// made late in process exit.
PolicyState& State() {
  static auto* state = new PolicyState;
  return *state;
}

Node Leaf(const wchar_t* type, const wchar_t* name) {
  Node node;
  node.type = type;
  node.name = name;
  return node;
}

void ResetPolicy() {
  Node& root = State().root;
  root = Leaf(kContainerType, kContainerType);
  root.children = {Leaf(L"nds", L"Ulvaris"), Leaf(L"appctl", L"EntAppControl"), Leaf(L"sw2u", L"SW2U")};
}

StateHooks hooks(&ResetPolicy, nullptr);
// Gives the tree its defaults at load, before any reset has run; the comma expression only turns
// the void call into an initialiser.
const bool kDefaults = (ResetPolicy(), true);

std::wstring Text(const cRecString& text) { return text.m_buffer ? text.c_str() : L""; }

// Looks at direct children only and compares the type exactly. The pointer leads into the vector,
// so it holds only until children are added or removed.
Node* FindChild(Node& parent, const std::wstring& type) {
  auto it = std::find_if(parent.children.begin(), parent.children.end(),
                         [&](const Node& child) { return child.type == type; });
  return it == parent.children.end() ? nullptr : &*it;
}

Node FromRecord(const cCfgEx& record) {
  Node node;
  node.type = Text(record.type);
  node.name = Text(record.name);
  if (const cSerializable* settings = record.settings.get()) {
    node.settingsSerid = settings->GetSerId();
    // A record that cannot be serialized keeps its id but has no bytes: PolicyNodes still reports
    // the id, while ReadPolicy returns the node without settings.
    if (Failed(SerializeRecord(settings, &node.settings))) node.settings.clear();
  }
  for (const cCfgEx& child : record.children) node.children.push_back(FromRecord(child));
  return node;
}

// Fills record from node; without settings and children when `namesOnly`.
result_t ToRecord(const Node& node, cCfgEx& record, bool namesOnly) {
  record.type = node.type.c_str();
  record.name = node.name.c_str();
  // The copies go through the framework, which may fail them: the product
  // then answers that failure, not a node without its names.
  if (Text(record.type) != node.type || Text(record.name) != node.name) return kErrOutOfMemory;
  if (namesOnly) return kOk;
  // Cleared first because m_ptr is assigned directly below, and because a node without settings
  // must not answer with those the caller's record already held.
  record.settings.Clear();
  if (!node.settings.empty()) {
    cSerializable* settings = nullptr;
    const result_t r = DeserializeRecord(&settings, node.settings.data(), static_cast<uint32_t>(node.settings.size()));
    if (Failed(r)) return r;
    record.settings.m_ptr = settings;
  }
  record.children.clear();
  // A failure returns at once and leaves the children added so far in the record, so its content
  // counts only after success.
  for (const Node& child : node.children) {
    cCfgEx* added = record.children.push_back();
    if (!added) return kErrOutOfMemory;
    const result_t r = ToRecord(child, *added, false);
    if (Failed(r)) return r;
  }
  return kOk;
}

// The child is added empty and then filled in place; the recursion grows only that child's own
// list, so the reference to it stays valid.
void Describe(const Node& node, PolicyNodeInfo& info) {
  info.type = node.type;
  info.name = node.name;
  info.settingsSerid = node.settingsSerid;
  for (const Node& child : node.children) {
    info.children.emplace_back();
    Describe(child, info.children.back());
  }
}

}  // namespace

result_t ReadPolicy(cSerializable* record) {
  if (!record || !record->IsBasedOn(cCfgEx::eSerId)) return kErrInvalidArgument;
  auto& node = static_cast<cCfgEx&>(*record);
  Node found;
  {
    StateGuard guard(StateLock());
    const std::wstring type = Text(node.type);
    // The list mask wins over the type: a record with mask 8 and type "nds" still lists the root's
    // children. With another mask, an empty type means the root.
    if (node.contentMask == kListMask || type.empty() || type == kContainerType) {
      found = State().root;
    } else {
      const Node* child = FindChild(State().root, type);
      if (!child) return kErrNotFound;
      found = *child;
    }
  }
  // Outside the lock: rebuilding settings reaches the framework.
  if (node.contentMask == kListMask) {
    // A list answer replaces only the children, by type and name; the record's own type, name and
    // settings stay as the caller passed them.
    node.children.clear();
    for (const Node& child : found.children) {
      cCfgEx* added = node.children.push_back();
      if (!added) return kErrOutOfMemory;
      const result_t r = ToRecord(child, *added, true);
      if (Failed(r)) return r;
    }
    return kOk;
  }
  return ToRecord(found, node, false);
}

result_t WritePolicy(const cSerializable* record) {
  if (!record || !record->IsBasedOn(cCfgEx::eSerId)) return kErrInvalidArgument;
  const auto& node = static_cast<const cCfgEx&>(*record);
  Node written = FromRecord(node);
  StateGuard guard(StateLock());
  Node& root = State().root;
  // Deletion goes by type alone, ignoring the record's name and settings, and takes the first
  // match among the root's children.
  if (node.contentMask == kDeleteMask) {
    auto it = std::find_if(root.children.begin(), root.children.end(),
                           [&](const Node& child) { return child.type == written.type; });
    if (it == root.children.end()) return kErrNotFound;
    root.children.erase(it);
    return kOk;
  }
  // A node without a type is the root, for writes as for reads: what it
  // carries are its children, each replacing the node of its type.
  const bool toRoot = written.type == kContainerType || written.type.empty();
  // With the three defaults, a root record carrying "nds" and a new type replaces the first and
  // appends the second, giving four children; the others stay. The root's own name and settings in
  // the record are not stored, and a root record without children changes nothing.
  const std::vector<Node> replacements = toRoot ? written.children : std::vector<Node>{written};
  for (const Node& replacement : replacements) {
    // The old node is replaced whole, not merged: settings or children absent from the new one are
    // gone. If one record repeats a type, the later node wins.
    if (Node* existing = FindChild(root, replacement.type))
      *existing = replacement;
    else
      root.children.push_back(replacement);
  }
  return kOk;
}

// The new node is a leaf, so replacing an existing type also drops its children. Null settings
// store id 0 and no bytes.
void SetPolicyNode(const std::wstring& type, const std::wstring& name, const cSerializable* settings) {
  Node node = Leaf(type.c_str(), name.c_str());
  if (settings) {
    node.settingsSerid = settings->GetSerId();
    if (Failed(SerializeRecord(settings, &node.settings))) node.settings.clear();
  }
  StateGuard guard(StateLock());
  if (Node* existing = FindChild(State().root, type))
    *existing = node;
  else
    State().root.children.push_back(node);
}

// Removes every child of the type and accepts finding none, whereas a delete through WritePolicy
// reports kErrNotFound.
void RemovePolicyNode(const std::wstring& type) {
  StateGuard guard(StateLock());
  auto& children = State().root.children;
  children.erase(
      std::remove_if(children.begin(), children.end(), [&](const Node& child) { return child.type == type; }),
      children.end());
}

// Returns copies of the root's children with their subtrees; the root itself is left out, and
// settings appear only as their id.
std::vector<PolicyNodeInfo> PolicyNodes() {
  StateGuard guard(StateLock());
  PolicyNodeInfo root;
  Describe(State().root, root);
  return root.children;
}

}  // namespace velda::testbed
