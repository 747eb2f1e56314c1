/*
 * Runs the settings calls in a fixed order (product sections, policy sections, then the
 * application) and prints each outcome. Try turns a thrown agent error into a printed line and a
 * false result, so a failed call skips only the steps that depend on its answer and the walk goes
 * on. Within a block, a write comes before the read that shows its effect. References taken
 * through out pointers sit in Held objects and go back at the end of their block, while name
 * arrays are freed by the helper that prints them.
 */
#include "testbed/agent/settings_demo.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "sdk/agent/zqconn_notification_defaults.h"
#include "sdk/agent/zqerr.h"
#include "sdk/agent/zqpar.h"
#include "testbed/agent/simulated_product_control.h"

namespace qvr::testbed::agent {
namespace {

// Measures with a first conversion and fills with a second. Empty text returns early because
// WideCharToMultiByte fails on a zero length.
std::string Narrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  // Passing the length explicitly keeps the terminator out of size, so out holds just the UTF-8
  // bytes: a single U+00E9 gives size 2.
  int size =
      ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], size, nullptr, nullptr);
  return out;
}

// Owns one reference and releases it on scope exit. Callers pass &p as an out pointer, which
// overwrites p without releasing it, so use one Held per result. Do not copy one: both copies
// would release the same reference.
template <class T>
struct Held {
  T* p = nullptr;
  ~Held() {
    if (p) p->Release();
  }
};

// The call's outcome on one line: "returned" or the agent error.
template <class Call>
bool Try(const char* what, Call call) {
  // Only agent errors are handled here; an exception of another type passes through to the caller.
  try {
    call();
    std::printf("  %-52s returned\n", what);
    return true;
  } catch (ZQERR::Error* error) {
    // A null error pointer can be thrown too; it is printed as error 0.
    std::printf("  %-52s agent error %ld\n", what, error ? error->GetId() : 0L);
    // The thrown error arrives with a reference that the catcher must give back.
    if (error) error->Release();
    return false;
  }
}

// A value as short text; Params and arrays with their sizes.
std::string Text(ZQPAR::Value* value) {
  // The type tag decides the cast, so each case must name the class that belongs to its tag.
  switch (value->GetType()) {
    case ZQPAR::STRING_T:
      return "\"" + Narrow(static_cast<ZQPAR::StringValue*>(value)->GetValue()) + "\"";
    case ZQPAR::BOOL_T:
      return static_cast<ZQPAR::BoolValue*>(value)->GetValue() ? "true" : "false";
    case ZQPAR::INT_T:
      return std::to_string(static_cast<ZQPAR::IntValue*>(value)->GetValue());
    case ZQPAR::DATETIME_T:
      return "time " + std::to_string(static_cast<ZQPAR::DateTimeValue*>(value)->GetValue());
    case ZQPAR::ARRAY_T:
      return "array of " + std::to_string(static_cast<ZQPAR::ArrayValue*>(value)->GetSize());
    case ZQPAR::PARAMS_T:
      // Only a placeholder, because Print descends into nested Params itself and limits the depth.
      return "{...}";
    default:
      return "(type " + std::to_string(value->GetType()) + ")";
  }
}

// The Params' values, one line each, nested Params indented, at most `depth` levels.
void Print(ZQPAR::Params* params, int indent, int depth) {
  ZQSTD::TYWSTRARR names{nullptr, 0};
  params->GetValueNames(&names);
  for (unsigned long i = 0; i < names.count; ++i) {
    ZQPAR::Value* value = nullptr;
    // A name that yields no value is skipped, so one unreadable entry does not end the listing.
    if (!params->GetValueNoThrow(names.items[i], &value) || value == nullptr) continue;
    // The %*s with an empty string pads by indent: an indent of 4 puts six spaces before the name,
    // counting the two fixed ones.
    std::printf("  %*s%s = %s\n", indent, "", Narrow(names.items[i]).c_str(), Text(value).c_str());
    if (value->GetType() == ZQPAR::PARAMS_T && depth > 1)
      Print(static_cast<ZQPAR::ParamsValue*>(value)->GetValue(), indent + 4, depth - 1);
    // Released only after the recursion, which reads the nested Params through this value. With
    // depth 2, Params one level down are printed and those below them show as {...}.
    value->Release();
  }
  ZQSTD_FreeArrayWSTR(&names);
}

// Takes over the array's contents: they are freed after printing, so the caller must not read the
// items afterwards.
void PrintList(const char* what, ZQSTD::TYWSTRARR& names) {
  std::string joined;
  for (unsigned long i = 0; i < names.count; ++i) joined += (i ? ", " : "") + Narrow(names.items[i]);
  std::printf("    %s: %s\n", what, joined.c_str());
  ZQSTD_FreeArrayWSTR(&names);
}

// The pointer type given to CreateValue selects the value class. The local reference goes back on
// return, after SetValue has been given the value.
void SetInt(ZQPAR::Params* params, const wchar_t* name, long number) {
  Held<ZQPAR::IntValue> v;
  ZQPAR::CreateValue(number, &v.p);
  params->SetValue(name, v.p);
}

void SetText(ZQPAR::Params* params, const wchar_t* name, const wchar_t* text) {
  Held<ZQPAR::StringValue> v;
  ZQPAR::CreateValue(text, &v.p);
  params->SetValue(name, v.p);
}

}  // namespace

// The three pointers are borrowed: they must not be null, and their references stay with the
// caller.
void ShowSettings(ZQCONN::SettingsSynchronizer* product, ZQCONN::SettingsSynchronizer* policy,
                  ZQCONN::AppSynchronizer* app) {
  std::printf("Product settings sections:\n");
  ZQSTD::TYWSTRARR names{nullptr, 0};
  // PrintList also frees the names, so it runs only when the call returned and filled them.
  if (Try("GetSectionsList", [&] { product->GetSectionsList(names); })) PrintList("sections", names);
  {
    Held<ZQPAR::Params> section;
    // A call can return without handing out a section, hence the null test beside Try's result.
    if (Try("GetSection(\"Product\")", [&] { product->GetSection(L"Product", 0, &section.p); }) && section.p)
      Print(section.p, 4, 1);
  }
  {
    Held<ZQPAR::Params> input, left, read;
    ZQPAR_CreateParams(&input.p);
    SetText(input.p, L"description", L"Firewall by the agent");
    SetInt(input.p, L"rule", 5);
    Try("PutSection(\"Firewall\", {description, rule})", [&] { product->PutSection(L"Firewall", input.p, &left.p); });
    // The pointer stays null when the product hands nothing back, and then the heading is skipped
    // too.
    if (left.p) {
      std::printf("    what the product did not take:\n");
      Print(left.p, 6, 1);
    }
    // Tried even if the write above raised an error, so the output shows what the section holds
    // either way.
    if (Try("GetSection(\"Firewall\") (from the write's cache)",
            [&] { product->GetSection(L"Firewall", 0, &read.p); }) &&
        read.p)
      Print(read.p, 4, 1);
  }

  std::printf("Policy sections:\n");
  if (Try("GetSectionsList", [&] { policy->GetSectionsList(names); })) PrintList("sections", names);
  {
    Held<ZQPAR::Params> section, left, again;
    // The round trip needs a section to write back, so the write and second read are nested under
    // this one.
    if (Try("GetSection(\"SW2U\")", [&] { policy->GetSection(L"SW2U", 0, &section.p); }) && section.p) {
      Print(section.p, 4, 2);
      Try("PutSection(\"SW2U\", what was read)", [&] { policy->PutSection(L"SW2U", section.p, &left.p); });
      if (Try("GetSection(\"SW2U\") (from the write's cache)", [&] { policy->GetSection(L"SW2U", 0, &again.p); }) &&
          again.p)
        Print(again.p, 4, 1);
    }
  }
  {
    // Built from the inside out: element is wrapped in a ParamsValue, that becomes item 0 of the
    // array, and the array is stored in input under gnx_proxy_list.
    Held<ZQPAR::Params> input, element, left, read;
    ZQPAR_CreateParams(&input.p);
    ZQPAR_CreateParams(&element.p);
    SetText(element.p, L"address", L"gnx-proxy.example:13111");
    SetInt(element.p, L"tcp_port", 13111);
    SetInt(element.p, L"udp_port", 13112);
    Held<ZQPAR::ValuesFactory> factory;
    ZQPAR_CreateValuesFactory(&factory.p);
    Held<ZQPAR::ArrayValue> list;
    factory.p->CreateArrayValue(&list.p);
    // The size is set before SetAt so that index 0 exists.
    list.p->SetSize(1);
    Held<ZQPAR::ParamsValue> wrapped;
    ZQPAR::CreateValue(element.p, &wrapped.p);
    list.p->SetAt(0, wrapped.p);
    input.p->SetValue(L"gnx_proxy_list", list.p);
    Try("PutSection(\".ZQCONN_GNX_SECTION\", proxy list)",
        [&] { policy->PutSection(L".ZQCONN_GNX_SECTION", input.p, &left.p); });
    // Text shows an array only by its size, so a list that comes back as written prints as "array
    // of 1", without the addresses.
    if (Try("GetSection(\".ZQCONN_GNX_SECTION\")", [&] { policy->GetSection(L".ZQCONN_GNX_SECTION", 0, &read.p); }) &&
        read.p)
      Print(read.p, 4, 1);
  }
  {
    Held<ZQPAR::Params> input, left, read;
    ZQPAR_CreateParams(&input.p);
    SetInt(input.p, L"5DBD0977C74B40EAAE6E0B5916662E77", 3);
    Try("PutSection(\".ZQCONN_APP_CUSTOM_CAT_SECTION\", counter)",
        [&] { policy->PutSection(L".ZQCONN_APP_CUSTOM_CAT_SECTION", input.p, &left.p); });
    if (Try("GetSection(\".ZQCONN_APP_CUSTOM_CAT_SECTION\") (from the cache)",
            [&] { policy->GetSection(L".ZQCONN_APP_CUSTOM_CAT_SECTION", 0, &read.p); }) &&
        read.p)
      Print(read.p, 4, 1);
  }

  std::printf("Application:\n");
  // What the simulated product tells about itself.
  if (velda::testbed::Control* control = LoadedSimulatedProductControl()) {
    // Set before GetApplicationProperties is called, since later changes could not show in its
    // answer. Without a simulated framework this block is skipped and the query still runs.
    control->SetProductVariable(L"ProductVersion", L"10.2.1.23");
    control->SetProductVariable(L"ProductName", L"Endpoint protection (simulated)");
    control->SetProductVariable(L"InstallDate", L"1766707200");
    control->SetProductVariable(L"ComponentsToDistribute", L"nds;fw;appctl");
    control->Product()->SetInstalledFixes(L"fix-101.fix-102.");
  }
  {
    Held<ZQPAR::Params> properties;
    if (Try("GetApplicationProperties", [&] { app->GetApplicationProperties(&properties.p); }) && properties.p)
      Print(properties.p, 4, 2);
  }
  // Declared outside the if, so the interface is released when the function returns, after answer
  // has gone.
  Held<ZQCONN::AppNotificationDefaults> defaults;
  void* object = nullptr;
  if (app->QueryInterface("ZQCONN::AppNotificationDefaults", &object)) {
    // The pointer comes back untyped, so the cast must name the same interface as the string asked
    // for.
    defaults.p = static_cast<ZQCONN::AppNotificationDefaults*>(object);
    Held<ZQPAR::Params> answer;
    if (Try("AppNotificationDefaults::GetNotificationDefaults",
            [&] { defaults.p->GetNotificationDefaults(&answer.p); }) &&
        answer.p)
      Print(answer.p, 4, 1);
  }
}

}  // namespace qvr::testbed::agent
