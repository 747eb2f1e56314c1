/*
 * Reads the network lists through the connector and prints them, with the first item of each
 * non-empty list shown in detail. ShowNetworkLists walks kLists in order; the ids fetched for a
 * list serve its detail request and, for the first list, the scan action as well. ParamsLine and
 * ValueText call each other to turn nested values into one line of text. Agent errors are caught
 * around each request, so one failing call does not stop the walk.
 */
#include "testbed/agent/demo_network_lists.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sdk/agent/zqconn_network_list.h"
#include "sdk/agent/zqerr.h"
#include "sdk/agent/zqpar.h"
#include "sdk/agent/zqstd.h"
#include "testbed/agent/simulated_product_control.h"
#include "testbed/support/utf8_text.h"
#include "testbed/velda/control.h"

namespace qvr::testbed::agent {
namespace {

const wchar_t* const kLists[] = {
    L"Quarantine", L"Backup", L"TIF", L"AppControl", L"Device Control", L"Vulnerability", L"DataProtectionErrors"};

std::string ValueText(ZQPAR::Value* value);

// name=value pairs of the Params in order; nested Params in braces.
std::string ParamsLine(ZQPAR::Params* params) {
  if (params == nullptr) return "(none)";
  ZQSTD::TYWSTRARR names{nullptr, 0};
  params->GetValueNames(&names);
  std::string out;
  for (unsigned long i = 0; i < names.count; ++i) {
    // Reset for each name, so a lookup that yields nothing prints as "null" and not as the
    // previous value.
    ZQPAR::Value* value = nullptr;
    params->GetValueNoThrow(names.items[i], &value);
    if (!out.empty()) out += ", ";
    out += Utf8(names.items[i]) + "=" + ValueText(value);
    if (value != nullptr) value->Release();
  }
  ZQSTD_FreeArrayWSTR(&names);
  return out;
}

std::string ValueText(ZQPAR::Value* value) {
  if (value == nullptr) return "null";
  switch (value->GetType()) {
    case ZQPAR::STRING_T:
      return "\"" + Utf8(static_cast<ZQPAR::StringValue*>(value)->GetValue()) + "\"";
    case ZQPAR::INT_T:
      return std::to_string(static_cast<ZQPAR::IntValue*>(value)->GetValue());
    case ZQPAR::DATETIME_T:
      // The prefix sets a time apart from a plain integer: a time of 5 prints as t5, an integer 5
      // as 5.
      return "t" + std::to_string(static_cast<ZQPAR::DateTimeValue*>(value)->GetValue());
    case ZQPAR::PARAMS_T:
      return "{" + ParamsLine(static_cast<ZQPAR::ParamsValue*>(value)->GetValue()) + "}";
    case ZQPAR::ARRAY_T: {
      auto* array = static_cast<ZQPAR::ArrayValue*>(value);
      std::string out = "[";
      for (unsigned long i = 0; i < array->GetSize(); ++i) {
        ZQPAR::Value* item = nullptr;
        array->GetAt(i, &item);
        // The recursion covers arrays inside arrays; the integers 1 and 2 give [1, 2].
        out += (i ? ", " : "") + ValueText(item);
        if (item != nullptr) item->Release();
      }
      return out + "]";
    }
    default:
      return "(value)";
  }
}

void Report(const char* what, ZQERR::Error* error) {
  std::printf("  %-40s agent error %ld\n", what, error != nullptr ? error->GetId() : 0L);
  // Report uses up the caught reference, so callers must not touch the error afterwards.
  if (error != nullptr) error->Release();
}

}  // namespace

void ShowNetworkLists(ZQCONN::AppSynchronizer* app) {
  std::printf("The seven network lists:\n");
  velda::testbed::Control* product = LoadedSimulatedProductControl();
  void* object = nullptr;
  // The checks run left to right: without the product no interface is requested, so the early
  // return has none to release.
  if (product == nullptr || !app->QueryInterface("ZQCONN::NetworkList3", &object) || object == nullptr) {
    std::printf("  no simulated product or no network list: nothing to show\n");
    return;
  }
  auto* list = static_cast<ZQCONN::NetworkList3*>(object);
  for (const wchar_t* name : kLists) {
    const std::string label = "\"" + Utf8(name) + "\"";
    ZQSTD::TYWSTRARR ids{nullptr, 0};
    try {
      list->GetItemsList(name, 0, 0, ids);
    } catch (ZQERR::Error* error) {
      Report(("GetItemsList(" + label + ")").c_str(), error);
      continue;
    }
    std::string joined;
    for (unsigned long i = 0; i < ids.count; ++i) joined += (i ? ", " : "") + Utf8(ids.items[i]);
    std::printf("  %-24s %lu item(s)%s%s\n", label.c_str(), ids.count, ids.count ? ": " : "", joined.c_str());
    if (ids.count > 0) {
      try {
        ZQPAR::Params* info = nullptr;
        list->GetItemInfo(name, ids.items[0], &info);
        std::printf("    details of %s: %s\n", Utf8(ids.items[0]).c_str(), ParamsLine(info).c_str());
        if (info != nullptr) info->Release();
      } catch (ZQERR::Error* error) {
        Report("    GetItemInfo", error);
      }
    }
    // Compares pointers, not text: name is copied from kLists, so only the first entry matches.
    // Putting another list first would move the scan to that list.
    if (name == kLists[0]) {
      try {
        list->DoItemsAction(name, L"NLAction: Scan", ids);
        // The count covers every matching message that Messages returns, including ones sent
        // before this action.
        size_t scans = 0;
        for (const auto& message : product->Product()->Messages())
          if (message.msgClass == 0x7BBFACE7u) ++scans;
        std::printf("    \"NLAction: Scan\" of the %lu item(s): %zu scan request(s) sent to the product\n", ids.count,
                    scans);
      } catch (ZQERR::Error* error) {
        Report("    DoItemsAction(\"NLAction: Scan\")", error);
      }
    }
    // Also reached after a failed detail or scan request, since both catch their agent errors
    // within the pass.
    ZQSTD_FreeArrayWSTR(&ids);
  }
  list->Release();
}

}  // namespace qvr::testbed::agent
