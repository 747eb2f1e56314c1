// Policy trees and the agent's Params: the Params shape of leaves and
// containers, round trips, the field masks the nodes keep, what a read
// consumes, and malformed agent input (wrong value types, deep container
// nesting, huge arrays), which never crashes or leaks.
#include "connector/settings/policy_tree_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/records/framework_services.h"
#include "connector/product_link/profile_tree_helpers.h"
#include "testbed/velda/control.h"
#include "tests/support/bound_framework.h"
#include "tests/support/sdk_test_util.h"

namespace qvr::test {
namespace {

// The node type that these tests treat as a container; the other types they use are leaves. It
// also serves as the key under which a nested container sits in its parent's content.
constexpr wchar_t kContainer[] = L"ZQPRSS_TASKS_POLICY";

// The sub-Params under name (borrowed from its value); null when absent or
// not a Params.
ZQPAR::Params* Sub(ZQPAR::Params* parent, const wchar_t* name) {
  // Taking null lets lookups be chained, as in Sub(Sub(Sub(p, a), b), c): a missing level gives
  // null at the end instead of a crash halfway.
  if (parent == nullptr) return nullptr;
  Ref<ZQPAR::Value> value;
  if (!parent->GetValueNoThrow(name, value.out()) || value->GetType() != ZQPAR::PARAMS_T) return nullptr;
  // The local reference is dropped on return, so the pointer stays good only while the parent
  // still holds the value. Overwriting or removing the entry ends its life.
  return As<ZQPAR::ParamsValue>(value.get())->GetValue();
}

// The value has to keep its own reference to child: NestedContainers passes NewParams().get(),
// whose temporary owner is gone once that statement ends.
void PutParams(ZQPAR::Params* parent, const wchar_t* name, ZQPAR::Params* child) {
  Ref<ZQPAR::ParamsValue> value;
  ZQPAR::CreateValue(child, value.out());
  parent->SetValue(name, value.get());
}

void PutInt(ZQPAR::Params* parent, const wchar_t* name, long number) {
  Ref<ZQPAR::IntValue> value;
  ZQPAR::CreateValue(number, value.out());
  parent->SetValue(name, value.get());
}

// Sizes the array first and then puts the number 7 into its last slot alone, so a reader meets a
// long run of slots that were given no item. The size must be at least 1, because size - 1 wraps
// round at 0.
void PutArray(ZQPAR::Params* parent, const wchar_t* name, unsigned long size) {
  Ref<ZQPAR::ValuesFactory> factory;
  ZQPAR_CreateValuesFactory(factory.out());
  Ref<ZQPAR::ArrayValue> array;
  factory->CreateArrayValue(array.out());
  array->SetSize(size);
  Ref<ZQPAR::IntValue> item;
  ZQPAR::CreateValue(7L, item.out());
  array->SetAt(size - 1, item.get());
  parent->SetValue(name, array.get());
}

// Builds a node without children. It makes containers too, when given kContainer as the type, and
// the tests then push the children themselves.
cCfgEx Leaf(const wchar_t* type, const wchar_t* name, uint32_t mask = kDefaultContentMask) {
  cCfgEx node(mask);
  node.type = type;
  node.name = name;
  return node;
}

// The tree's shape as text: type/name per node, children in brackets.
std::wstring Shape(const cCfgEx& node) {
  // Recurses depth first, so a node a/A with the children b/B and c/C reads a/A[b/B,c/C], and a
  // node with empty type and name reads as a bare slash. Masks are not part of the text, which is
  // why the tests compare them separately.
  std::wstring text = std::wstring(node.type.c_str()) + L"/" + node.name.c_str();
  if (node.children.empty()) return text;
  text += L"[";
  for (uint32_t i = 0; i < node.children.size(); ++i) text += (i ? L"," : L"") + Shape(node.children[i]);
  return text + L"]";
}

// True only for a value that is present, is a boolean and holds false. A missing value or one of
// another type gives false, so a wrapper that lost its flag does not pass.
bool WrappedFalse(ZQPAR::Params* params, const wchar_t* name) {
  Ref<ZQPAR::Value> value;
  return params->GetValueNoThrow(name, value.out()) && value->GetType() == ZQPAR::BOOL_T &&
         !As<ZQPAR::BoolValue>(value.get())->GetValue();
}

// Notes the name of each node it is handed and leaves the node unchanged, so a test can tell which
// nodes the converter offered for merging.
class RecordingMerger : public CustomCategoriesMerger {
 public:
  bool UpdateCustomCategories(cCfgEx& node) override {
    merged.push_back(node.name.c_str());
    return true;
  }
  std::vector<std::wstring> merged;
};

// Member order matters here: the framework is built first and destroyed last, around the
// converter, and the merger exists before the converter takes its address.
class PolicyTreeTest : public ::testing::Test {
 protected:
  Ref<ZQPAR::Params> ToParams(const cCfgEx& node) {
    Ref<ZQPAR::Params> params;
    converter_.CfgExToParams(node, params.out());
    return params;
  }
  std::vector<std::string> Traces() {
    std::vector<std::string> lines;
    for (const auto& line : framework_.control().TraceLines()) {
      // Keeps the converter's own lines only, so traces from other parts of the framework do not
      // disturb the counts.
      if (line.text.find("PolicyTreeConverter") != std::string::npos) lines.push_back(line.text);
    }
    return lines;
  }

  BoundFramework framework_;
  RecordingMerger merger_;
  PolicyTreeConverter converter_{nullptr, &merger_};
};

TEST_F(PolicyTreeTest, ALeafBecomesItsRecordInsideTheWrapper) {
  Ref<ZQPAR::Params> params = ToParams(Leaf(L"nds", L"Ulvaris"));
  // The comparison includes the order: the content comes before the flag.
  EXPECT_EQ((std::vector<std::wstring>{L"ZQPRSS_Val", L"ZQPRSS_Mnd"}), ValueNames(params.get()));
  EXPECT_TRUE(WrappedFalse(params.get(), L"ZQPRSS_Mnd"));
  ZQPAR::Params* content = Sub(params.get(), L"ZQPRSS_Val");
  ASSERT_NE(nullptr, content);
  // The record's fields in the converter's policy format.
  ZQPAR::Params* name = Sub(content, L"name");
  ASSERT_NE(nullptr, name);
  Ref<ZQPAR::Value> text;
  ASSERT_TRUE(name->GetValueNoThrow(L"ZQPRSS_Val", text.out()));
  EXPECT_STREQ(L"Ulvaris", As<ZQPAR::StringValue>(text.get())->GetValue());
  // Only the presence of these two is checked; the name above stands for the way a field's value
  // is wrapped once more inside its own sub-Params.
  EXPECT_NE(nullptr, Sub(content, L"type"));
  EXPECT_NE(nullptr, Sub(content, L"cfg"));
}

TEST_F(PolicyTreeTest, AContainerHoldsOneSubParamsPerChildTypeAndReadsBack) {
  cCfgEx policy = Leaf(kContainer, L"");
  // The cast turns the temporary into something whose address can be taken. The temporary dies at
  // the end of the statement, so push_back has to copy the node during the call; the same pattern
  // is used throughout these tests.
  policy.children.push_back(&static_cast<const cCfgEx&>(Leaf(L"nds", L"Ulvaris")));
  policy.children.push_back(&static_cast<const cCfgEx&>(Leaf(L"appctl", L"EntAppControl")));
  Ref<ZQPAR::Params> params = ToParams(policy);
  EXPECT_EQ((std::vector<std::wstring>{L"ZQPRSS_Val", L"ZQPRSS_Mnd"}), ValueNames(params.get()));
  EXPECT_TRUE(WrappedFalse(params.get(), L"ZQPRSS_Mnd"));
  ZQPAR::Params* content = Sub(params.get(), L"ZQPRSS_Val");
  ASSERT_NE(nullptr, content);
  EXPECT_EQ((std::vector<std::wstring>{L"nds", L"appctl"}), ValueNames(content));
  for (const wchar_t* child : {L"nds", L"appctl"}) {
    EXPECT_EQ((std::vector<std::wstring>{L"ZQPRSS_Val", L"ZQPRSS_Mnd"}), ValueNames(Sub(content, child)));
  }

  // Mask 9 differs from the default, so the check below can tell a kept mask from a newly set one.
  // The name starts empty and comes back equal to the type, since a container's Params carry no
  // name of their own.
  cCfgEx back = Leaf(kContainer, L"", 9);
  converter_.ParamsToCfgEx(params.get(), back);
  EXPECT_EQ(L"ZQPRSS_TASKS_POLICY/ZQPRSS_TASKS_POLICY[nds/Ulvaris,appctl/EntAppControl]", Shape(back));
  EXPECT_EQ(9u, back.contentMask);
  // The application-control profile got the cached categories before its write.
  EXPECT_EQ((std::vector<std::wstring>{L"EntAppControl"}), merger_.merged);
}

TEST_F(PolicyTreeTest, ANestedContainerKeepsItsContentInTheSubParamsItsParentMade) {
  cCfgEx inner = Leaf(kContainer, L"");
  inner.children.push_back(&static_cast<const cCfgEx&>(Leaf(L"hips", L"Hips")));
  cCfgEx outer = Leaf(kContainer, L"");
  outer.children.push_back(&static_cast<const cCfgEx&>(Leaf(L"nds", L"Ulvaris")));
  outer.children.push_back(&inner);
  Ref<ZQPAR::Params> params = ToParams(outer);
  // The path alternates between wrapper and key: the outer content, the entry named after the
  // inner container's type, then that entry's content. The inner container gets a complete wrapper
  // of its own.
  ZQPAR::Params* innerContent = Sub(Sub(Sub(params.get(), L"ZQPRSS_Val"), kContainer), L"ZQPRSS_Val");
  ASSERT_NE(nullptr, innerContent);
  EXPECT_EQ((std::vector<std::wstring>{L"hips"}), ValueNames(innerContent));

  cCfgEx back = Leaf(kContainer, L"");
  converter_.ParamsToCfgEx(params.get(), back);
  EXPECT_EQ(
      L"ZQPRSS_TASKS_POLICY/ZQPRSS_TASKS_POLICY[nds/Ulvaris,"
      L"ZQPRSS_TASKS_POLICY/ZQPRSS_TASKS_POLICY[hips/Hips]]",
      Shape(back));
}

// Content is keyed by child type, so three children of the types nds, nds and empty give two
// entries. An empty type is a valid key and keeps its child.
TEST_F(PolicyTreeTest, ChildrenOfEqualTypesShareOneSubParams) {
  cCfgEx policy = Leaf(kContainer, L"");
  policy.children.push_back(&static_cast<const cCfgEx&>(Leaf(L"nds", L"first")));
  policy.children.push_back(&static_cast<const cCfgEx&>(Leaf(L"nds", L"second")));
  policy.children.push_back(&static_cast<const cCfgEx&>(Leaf(L"", L"unnamed")));
  Ref<ZQPAR::Params> params = ToParams(policy);
  EXPECT_EQ((std::vector<std::wstring>{L"nds", L""}), ValueNames(Sub(params.get(), L"ZQPRSS_Val")));

  cCfgEx back = Leaf(kContainer, L"");
  converter_.ParamsToCfgEx(params.get(), back);
  // The later child wrote over the earlier one's values.
  EXPECT_EQ(L"ZQPRSS_TASKS_POLICY/ZQPRSS_TASKS_POLICY[nds/second,/unnamed]", Shape(back));
}

// A leaf's children travel inside its record and not as one sub-Params per type, the way a
// container's do. They must come back with both type and name.
TEST_F(PolicyTreeTest, ALeafKeepsItsChildNodesAsChildProfiles) {
  cCfgEx leaf = Leaf(L"fw", L"Firewall");
  leaf.children.push_back(&static_cast<const cCfgEx&>(Leaf(L"fw_rules", L"Rules")));
  Ref<ZQPAR::Params> params = ToParams(leaf);
  cCfgEx back = Leaf(L"fw", L"");
  converter_.ParamsToCfgEx(params.get(), back);
  EXPECT_EQ(L"fw/Firewall[fw_rules/Rules]", Shape(back));
}

struct MaskCase {
  const char* label;
  uint32_t written;  // the mask of the node written to Params
  uint32_t handed;   // the mask of the node read into
};

// The written and the handed masks are varied against each other, so a reader that took its mask
// from the Params would fail the last two rows.
const MaskCase kMasks[] = {
    {"read with mask 9", 9, 9},
    {"Params of mask 9 into a default node", 9, kDefaultContentMask},
    {"Params of the default mask into a node of mask 9", kDefaultContentMask, 9},
};

TEST_F(PolicyTreeTest, ALeafReadKeepsTheMaskOfTheNodeItIsHanded) {
  for (const MaskCase& c : kMasks) {
    SCOPED_TRACE(c.label);
    Ref<ZQPAR::Params> params = ToParams(Leaf(L"nds", L"Ulvaris", c.written));
    cCfgEx back(c.handed);
    // Only the type is filled in before the read; the name has to come from the Params.
    back.type = L"nds";
    converter_.ParamsToCfgEx(params.get(), back);
    EXPECT_EQ(c.handed, back.contentMask);
    EXPECT_EQ(L"nds/Ulvaris", Shape(back));
  }
}

// Container and child are both written with mask 9, and the node read into has 9 as well, yet the
// new child gets 0x97. A child's mask is therefore taken neither from its parent nor from the
// Params.
TEST_F(PolicyTreeTest, ChildrenAContainerCreatesGetTheDefaultMask) {
  cCfgEx policy = Leaf(kContainer, L"", 9);
  policy.children.push_back(&static_cast<const cCfgEx&>(Leaf(L"nds", L"Ulvaris", 9)));
  Ref<ZQPAR::Params> params = ToParams(policy);
  cCfgEx back = Leaf(kContainer, L"", 9);
  converter_.ParamsToCfgEx(params.get(), back);
  ASSERT_EQ(1u, back.children.size());
  EXPECT_EQ(0x97u, back.children[0].contentMask);
}

TEST_F(PolicyTreeTest, ALeafReadConsumesWhatTheRecordTookAndLeavesTheRest) {
  Ref<ZQPAR::Params> params = ToParams(Leaf(L"nds", L"Ulvaris"));
  ZQPAR::Params* content = Sub(params.get(), L"ZQPRSS_Val");
  // Added after the conversion and before the read, so it stands for an agent value that the
  // record has no field for.
  PutInt(content, L"no_such_field", 5);
  cCfgEx back = Leaf(L"nds", L"");
  converter_.ParamsToCfgEx(params.get(), back);
  EXPECT_EQ(L"nds/Ulvaris", Shape(back));
  // Listed after the read: reading removes the values it uses from the agent's Params, so what is
  // still here was not taken.
  const std::vector<std::wstring> left = ValueNames(content);
  EXPECT_NE(left.end(), std::find(left.begin(), left.end(), L"no_such_field"));
  // What the record took has no plain value left below it.
  if (ZQPAR::Params* name = Sub(content, L"name")) {
    Ref<ZQPAR::Value> value;
    EXPECT_FALSE(name->GetValueNoThrow(L"ZQPRSS_Val", value.out()));
  }
}

TEST_F(PolicyTreeTest, ANullInputLeavesTheNodeAsItWas) {
  // Runs once with a leaf type and once with the container type, since the two are read in
  // different ways and each must stop at null.
  for (const wchar_t* type : {L"nds", kContainer}) {
    // Name, child and a mask other than the default are all set, so a reset of any of them would
    // show in the comparison.
    cCfgEx node = Leaf(type, L"kept", 0x17);
    node.children.push_back(&static_cast<const cCfgEx&>(Leaf(L"a", L"b")));
    const std::wstring before = Shape(node);
    converter_.ParamsToCfgEx(nullptr, node);
    EXPECT_EQ(before, Shape(node));
    EXPECT_EQ(0x17u, node.contentMask);
  }
  EXPECT_TRUE(merger_.merged.empty());
}

// One piece of bad input and the tree it must lead to. The build member is a plain function
// pointer, so the lambdas in the table cannot capture anything. A null shape means that the
// resulting tree is not compared.
struct MalformedCase {
  const char* label;
  const wchar_t* type;  // of the node read into
  void (*build)(ZQPAR::Params* input);
  const wchar_t* shape;  // of the node afterwards
};

// The expected shapes differ by kind of node. A container without usable content still takes its
// type as its name and has no children, while a leaf without usable content loses even the type it
// was handed and reads as a bare slash.
const MalformedCase kMalformed[] = {
    {"a container without content", kContainer, [](ZQPAR::Params*) {}, L"ZQPRSS_TASKS_POLICY/ZQPRSS_TASKS_POLICY"},
    {"a container whose content is a number", kContainer, [](ZQPAR::Params* input) { PutInt(input, L"ZQPRSS_Val", 3); },
     L"ZQPRSS_TASKS_POLICY/ZQPRSS_TASKS_POLICY"},
    {"a child that is a number", kContainer,
     [](ZQPAR::Params* input) {
       Ref<ZQPAR::Params> content = NewParams();
       // The content itself is well formed and only the child under it is a number. The child node
       // is still created from its key, with an empty name, which gives nds/ in the shape.
       PutInt(content.get(), L"nds", 3);
       PutParams(input, L"ZQPRSS_Val", content.get());
     },
     L"ZQPRSS_TASKS_POLICY/ZQPRSS_TASKS_POLICY[nds/]"},
    {"a child that is a huge array", kContainer,
     [](ZQPAR::Params* input) {
       Ref<ZQPAR::Params> content = NewParams();
       PutArray(content.get(), L"nds", 200000);
       PutParams(input, L"ZQPRSS_Val", content.get());
     },
     L"ZQPRSS_TASKS_POLICY/ZQPRSS_TASKS_POLICY[nds/]"},
    {"a leaf without content", L"nds", [](ZQPAR::Params*) {}, L"/"},
    {"a leaf whose content is a huge array", L"nds",
     [](ZQPAR::Params* input) { PutArray(input, L"ZQPRSS_Val", 200000); }, L"/"},
    {"a leaf whose fields are of the wrong types", L"nds",
     [](ZQPAR::Params* input) {
       Ref<ZQPAR::Params> content = NewParams();
       // Each field the record would read has the wrong type here, two of them as large arrays.
       // What remains of the node is left open; the row checks the mask and the heap.
       PutArray(content.get(), L"name", 200000);
       PutInt(content.get(), L"type", 4);
       PutInt(content.get(), L"cfg", 4);
       PutArray(content.get(), L"profiles", 100000);
       PutParams(input, L"ZQPRSS_Val", content.get());
     },
     nullptr},
};

TEST_F(PolicyTreeTest, MalformedInputNeverCrashesOrLeaks) {
  // The count is taken once before the loop and compared after each row, so a leak is reported
  // under the row that caused it.
  const size_t blocks = framework_.control().LiveHeapBlocks();
  for (const MalformedCase& c : kMalformed) {
    SCOPED_TRACE(c.label);
    Ref<ZQPAR::Params> input = NewParams();
    c.build(input.get());
    {
      // The inner scope destroys the node, and with it its texts and children, before the blocks
      // are counted.
      cCfgEx node = Leaf(c.type, L"", 9);
      converter_.ParamsToCfgEx(input.get(), node);
      if (c.shape != nullptr) EXPECT_EQ(c.shape, Shape(node));
      EXPECT_EQ(9u, node.contentMask);
    }
    EXPECT_EQ(blocks, framework_.control().LiveHeapBlocks());
  }
}

// Containers nested levels deep, the innermost holding one leaf.
Ref<ZQPAR::Params> NestedContainers(int levels) {
  // The first level is made by hand and each pass wraps it once more. With levels at 3 the result
  // is a container holding a container holding a container, whose content has one nds entry, so
  // ContainerDepth gives 2. Any value below 1 gives the same as 1.
  Ref<ZQPAR::Params> innermost = NewParams();
  Ref<ZQPAR::Params> current = NewParams();
  PutParams(innermost.get(), L"nds", NewParams().get());
  PutParams(current.get(), L"ZQPRSS_Val", innermost.get());
  for (int i = 1; i < levels; ++i) {
    Ref<ZQPAR::Params> content = NewParams();
    PutParams(content.get(), kContainer, current.get());
    Ref<ZQPAR::Params> level = NewParams();
    PutParams(level.get(), L"ZQPRSS_Val", content.get());
    // The reset takes over a reference, while level gives up its own at the end of the pass.
    // Without the extra one the Params would be released while current still points to them.
    level->AddRef();
    current.reset(level.get());
  }
  return current;
}

// Counts the container levels below the node, not the node itself, and follows the deepest branch.
// Leaves add nothing, so a container holding only leaves gives 0.
uint32_t ContainerDepth(const cCfgEx& node) {
  uint32_t depth = 0;
  for (const cCfgEx& child : node.children) {
    if (child.type == kContainer) depth = std::max(depth, ContainerDepth(child) + 1);
  }
  return depth;
}

TEST_F(PolicyTreeTest, DeepContainerNestingIsCutAtTheBoundWithATrace) {
  struct DepthCase {
    int levels;
    uint32_t depth;  // container levels below the top afterwards
    size_t traces;
  };
  // With 32 levels the top has 31 below it and nothing is cut. With 33 the 32nd container below
  // the top is still created, but its content is left out with one trace. With 400 the result is
  // the same, because nothing under the cut is visited.
  const DepthCase kDepths[] = {{3, 2, 0}, {32, 31, 0}, {33, 32, 1}, {400, 32, 1}};
  for (const DepthCase& c : kDepths) {
    SCOPED_TRACE(c.levels);
    // Cleared for each row so the counts do not add up. The lines of the last row stay behind for
    // the text comparison after the loop.
    framework_.control().ClearTraceLines();
    Ref<ZQPAR::Params> input = NestedContainers(c.levels);
    cCfgEx node = Leaf(kContainer, L"");
    converter_.ParamsToCfgEx(input.get(), node);
    EXPECT_EQ(c.depth, ContainerDepth(node));
    EXPECT_EQ(c.traces, Traces().size());
  }
  EXPECT_EQ((std::vector<std::string>{
                "CON\t[PolicyTreeConverter::ParamsToCfgEx] Policy nested deeper than 32 levels: its content is "
                "left out"}),
            Traces());
}

// --- the node filled from a profile tree ---

cSerObj<cProfileEx>* AddChild(cProfileEx& parent, const wchar_t* type, const wchar_t* name, uint32_t mask) {
  // Returns the holder so that the caller can hang further profiles under the new one. The record
  // is made by its serial id and stored in the holder, which keeps it; nothing here frees it.
  cSerObj<cProfileEx>* holder = parent.profiles.list.push_back();
  cSerializable* created = nullptr;
  EXPECT_EQ(0, qvr::records::CreateRecord(cProfileEx::eSerId, &created));
  holder->m_ptr = static_cast<cProfileEx*>(created);
  holder->m_ptr->type = type;
  holder->m_ptr->name = name;
  holder->m_ptr->cfg.contentMask = mask;
  return holder;
}

TEST_F(PolicyTreeTest, ANodeFilledFromAProfileTreeTakesEachProfilesNamesAndMask) {
  cProfileEx root(0x397);
  root.type = L"appctl";
  root.name = L"EntAppControl";
  root.cfg.field5 = 4;
  cSerObj<cProfileEx>* first = AddChild(root, L"a", L"A", 9);
  AddChild(*first->m_ptr, L"a1", L"A1", 0x17);
  AddChild(root, L"b", L"B", 0x97);
  root.profiles.list.push_back();  // an empty holder is passed over

  // Type, name, mask and child are all set to values that must disappear. Unlike a read from
  // Params, filling from a profile tree replaces the node's own mask, here 0x1 by the root's
  // 0x397.
  cCfgEx node = Leaf(L"old", L"old", 0x1);
  node.children.push_back(&static_cast<const cCfgEx&>(Leaf(L"stale", L"stale")));
  EXPECT_EQ(0, CfgExFromProfileEx(node, root));
  EXPECT_EQ(L"appctl/EntAppControl[a/A[a1/A1],b/B]", Shape(node));
  EXPECT_EQ(0x397u, node.contentMask);
  EXPECT_EQ(4u, node.field5);
  EXPECT_EQ(9u, node.children[0].contentMask);
  EXPECT_EQ(0x17u, node.children[0].children[0].contentMask);
  EXPECT_EQ(0x97u, node.children[1].contentMask);
}

}  // namespace
}  // namespace qvr::test
