// Generated malformed sections into every PutSection of the product and
// policy settings synchronizers: values of the wrong types under the
// records' own names, policy containers nested far deeper than any real
// policy, and huge arrays. Nothing crashes or leaks (the fixture's checks),
// and what no field took comes back in the out-value.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/converter_reading.h"
#include "common/params_helpers.h"
#include "connector/entry/policy_settings_synchronizer.h"
#include "connector/entry/product_settings_synchronizer.h"
#include "tests/connector/entry/settings_link_fixture.h"
#include "tests/support/sdk_test_util.h"

namespace qvr::test {
namespace {

// Put into each generated section. As no record has a field of this name, it has to come back
// whatever the rest of the section holds.
constexpr wchar_t kMarker[] = L"zz_not_a_field";

// Uses SetValue, not AddValue, because a name may be given twice: WrongTypes sets "cfg" a second
// time.
void Set(ZQPAR::Params* params, const wchar_t* name, ZQPAR::Value* value) { params->SetValue(name, value); }

void SetInt(ZQPAR::Params* params, const wchar_t* name, long number) {
  Ref<ZQPAR::IntValue> v;
  ZQPAR::CreateValue(number, v.out());
  Set(params, name, v.get());
}

void SetText(ZQPAR::Params* params, const wchar_t* name, const wchar_t* text) {
  Ref<ZQPAR::StringValue> v;
  ZQPAR::CreateValue(text, v.out());
  Set(params, name, v.get());
}

void SetParams(ZQPAR::Params* params, const wchar_t* name, ZQPAR::Params* sub) {
  Ref<ZQPAR::ParamsValue> v;
  ZQPAR::CreateValue(sub, v.out());
  Set(params, name, v.get());
}

// Sets every 997th element to one shared number and leaves the rest as SetSize made them, which
// keeps huge arrays quick to build. A size of 200000 sets 201 elements, from 0 to 199400; a size
// of 3 sets only the first.
void SetHugeArray(ZQPAR::Params* params, const wchar_t* name, unsigned long size) {
  Ref<ZQPAR::ArrayValue> array;
  array.reset(params_helpers::CreateArrayValue());
  array->SetSize(size);
  Ref<ZQPAR::IntValue> item;
  ZQPAR::CreateValue(7L, item.out());
  for (unsigned long i = 0; i < size; i += 997) array->SetAt(i, item.get());
  Set(params, name, array.get());
}

// Every field name of the profile record given a value of a type it does
// not have.
void WrongTypes(ZQPAR::Params* level) {
  const wchar_t* const kNames[] = {L"type", L"name",       L"description", L"kind",     L"flags",    L"state",
                                   L"cfg",  L"statistics", L"profiles",    L"settings", L"schedule", L"enabled"};
  bool text = false;
  // Alternates down the list: "type" gets an array, "name" a text, "description" an array, and so
  // on.
  for (const wchar_t* name : kNames) {
    if (text)
      SetText(level, name, L"wrong");
    else
      SetHugeArray(level, name, 3);
    text = !text;
  }
  // Replaces the array the loop gave "cfg" with a number, so a plain integer stands where nested
  // params are expected.
  SetInt(level, L"cfg", 12);
}

// containers nested `depth` levels deep below the section, each also
// holding a leaf with wrong types.
void DeepContainers(ZQPAR::Params* section, int depth) {
  // reset takes over a reference without adding one, so AddRef has to supply the one that level
  // will release. Without it the caller's section would be released once too often.
  Ref<ZQPAR::Params> level;
  level.reset(section);
  section->AddRef();
  for (int i = 0; i < depth; ++i) {
    Ref<ZQPAR::Params> content = NewParams();
    Ref<ZQPAR::Params> leaf = NewParams();
    WrongTypes(leaf.get());
    Ref<ZQPAR::Params> leafSection = NewParams();
    SetParams(leafSection.get(), L"ZQPRSS_Val", leaf.get());
    SetParams(content.get(), L"nds", leafSection.get());
    Ref<ZQPAR::Params> next = NewParams();
    SetParams(content.get(), L"ZQPRSS_TASKS_POLICY", next.get());
    SetParams(level.get(), L"ZQPRSS_Val", content.get());
    // Steps down into the new container. The former level is kept alive by its parent, and next
    // still holds its own reference until the AddRef below has given level one.
    level.reset(next.get());
    next.get()->AddRef();
  }
}

// One generated section: policy chooses the synchronizer, section is the name passed to
// PutSection, and label names the case in failure messages.
struct MalformedCase {
  const char* label;
  bool policy;
  const wchar_t* section;
  std::function<void(ZQPAR::Params*)> build;  // the section's content beside the marker
};

// Builds the table anew on each call. Tests pick an entry by index, so the number of entries has
// to agree with the range at the end of the file.
std::vector<MalformedCase> Cases() {
  auto wrong = [](ZQPAR::Params* p) { WrongTypes(p); };
  auto huge = [](ZQPAR::Params* p) {
    SetHugeArray(p, L"name", 200000);
    Ref<ZQPAR::Params> cfg = NewParams();
    SetHugeArray(cfg.get(), L"settings", 200000);
    SetParams(p, L"cfg", cfg.get());
  };
  // Builds from the inside out: each of the 400 rounds wraps the params made so far, under
  // "settings" in even rounds and "cfg" in odd ones. The outermost then goes under the section's
  // "cfg".
  auto deepParams = [](ZQPAR::Params* p) {
    Ref<ZQPAR::Params> inner = NewParams();
    SetInt(inner.get(), L"x", 1);
    for (int i = 0; i < 400; ++i) {
      Ref<ZQPAR::Params> outer = NewParams();
      SetParams(outer.get(), i % 2 ? L"cfg" : L"settings", inner.get());
      inner.reset(outer.get());
      outer.get()->AddRef();
    }
    SetParams(p, L"cfg", inner.get());
  };
  // Puts the built content under "ZQPRSS_Val", where a policy section keeps it. build is captured
  // by copy because the returned function outlives this call.
  auto inPolicy = [](std::function<void(ZQPAR::Params*)> build) {
    return [build](ZQPAR::Params* p) {
      Ref<ZQPAR::Params> content = NewParams();
      build(content.get());
      SetParams(p, L"ZQPRSS_Val", content.get());
    };
  };
  return {
      {"product wrong types", false, L"Product", wrong},
      {"product huge arrays", false, L"Product", huge},
      {"product deep params", false, L"Product", deepParams},
      {"policy wrong types", true, L"Ulvaris", inPolicy(wrong)},
      {"policy huge arrays", true, L"Ulvaris", inPolicy(huge)},
      {"policy deep params", true, L"Ulvaris", inPolicy(deepParams)},
      {"policy deep containers", true, L"ZQPRSS_TASKS_POLICY", [](ZQPAR::Params* p) { DeepContainers(p, 60); }},
      {"policy value is no Params", true, L"Ulvaris", [](ZQPAR::Params* p) { SetHugeArray(p, L"ZQPRSS_Val", 5); }},
      {"gnx wrong types", true, L".ZQCONN_GNX_SECTION", [](ZQPAR::Params* p) { SetText(p, L"gnx_proxy_list", L"x"); }},
      {"categories wrong types", true, L".ZQCONN_APP_CUSTOM_CAT_SECTION", inPolicy(wrong)},
  };
}

// The parameter is an index into Cases(), not the case itself.
class MalformedSections : public SettingsLinkTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(MalformedSections, AreTakenWithoutHarmAndWhatNoFieldTookComesBack) {
  const MalformedCase c = Cases()[GetParam()];
  SCOPED_TRACE(c.label);
  StartLink();
  ZQCONN::SettingsSynchronizer* sync = nullptr;
  if (c.policy) {
    auto* policy = new CPolicySettingsSynchronizerImpl();
    policy->m_pConnector = link_.get();
    sync = policy;
  } else {
    auto* product = new CProductSettingsSynchronizerImpl();
    product->m_pConnector = link_.get();
    sync = product;
  }
  Ref<ZQPAR::Params> input = NewParams();
  c.build(input.get());
  // Added after the content and at the top level, so in policy cases it sits beside "ZQPRSS_Val"
  // and not inside it.
  SetText(input.get(), kMarker, L"kept");
  Ref<ZQPAR::Params> out;
  const CaughtError e = Catch([&] { sync->PutSection(c.section, input.get(), out.out()); });
  // The GNX section's proxy list of the wrong type cannot be cached.
  if (e.thrown) {
    EXPECT_EQ(ZQSTDERR_SECTION_WRITE_FAILED, e.code);
    EXPECT_FALSE(out);
  } else {
    ASSERT_TRUE(out);
    Ref<ZQPAR::Value> kept;
    EXPECT_TRUE(out->GetValueNoThrow(kMarker, kept.out()));
  }
  // This case nests 60 containers, past the limit of 32. The excess must be reported once for the
  // whole write, not once for each level beyond the limit.
  if (std::wstring(c.section) == L"ZQPRSS_TASKS_POLICY") {
    size_t traced = 0;
    for (const auto& line : control_->TraceLines())
      if (line.text.find("Policy nested deeper than 32 levels") != std::string::npos) ++traced;
    EXPECT_EQ(1u, traced);
  }
  // Zero shows that no reference to the synchronizer was left behind, even after a write that
  // raised an error.
  EXPECT_EQ(0, sync->Release());
}

// The end of the range is excluded, so indexes 0 to 9 cover the ten cases. A case added to the
// table runs only once this number is raised too.
INSTANTIATE_TEST_SUITE_P(Generated, MalformedSections, ::testing::Range<size_t>(0, 10));

}  // namespace
}  // namespace qvr::test
