/*
 * Lays out the application properties as nested Params, one named section per subject, from an
 * input structure that is already complete. Small helpers wrap each value in the SDK's value type
 * and add it under its name. Sections are filled first and attached to the output afterwards. The
 * update and reboot sections are written on every call, while components, fixes and encryption
 * appear only when the input has them. The encryption helpers serve the caller that prepares the
 * input.
 */
#include "connector/settings/application_statistics.h"

#include "common/converter.h"
#include "common/method_trace.h"
#include "common/params_helpers.h"
#include "common/records/framework_binding.h"
#include "common/records/rec_string.h"
#include "common/sdk_ptr.h"
#include "connector/product_link/section_code_maps.h"

namespace {

constexpr long kBaseGeneration = 3;

// The local pointer gives up its reference on return, so the value lives on only through the
// Params it was added to. The other Add helpers work the same way.
void AddString(ZQPAR::Params* params, const wchar_t* name, const std::wstring& text) {
  SdkPtr<ZQPAR::StringValue> value;
  ZQPAR::CreateValue(text.c_str(), value.Receive());
  params->AddValue(name, value.get());
}

void AddInt(ZQPAR::Params* params, const wchar_t* name, long number) {
  SdkPtr<ZQPAR::IntValue> value;
  ZQPAR::CreateValue(number, value.Receive());
  params->AddValue(name, value.get());
}

void AddTime(ZQPAR::Params* params, const wchar_t* name, long seconds) {
  SdkPtr<ZQPAR::DateTimeValue> value;
  ZQPAR::CreateValue(seconds, value.Receive());
  params->AddValue(name, value.get());
}

void AddBool(ZQPAR::Params* params, const wchar_t* name, bool flag) {
  SdkPtr<ZQPAR::BoolValue> value;
  ZQPAR::CreateValue(flag, value.Receive());
  params->AddValue(name, value.get());
}

void AddParams(ZQPAR::Params* params, const wchar_t* name, ZQPAR::Params* sub) {
  SdkPtr<ZQPAR::ParamsValue> value;
  ZQPAR::CreateValue(sub, value.Receive());
  params->AddValue(name, value.get());
}

SdkPtr<ZQPAR::Params> NewParams() {
  SdkPtr<ZQPAR::Params> params;
  ZQPAR_CreateParams(params.Receive());
  return params;
}

// An array of one Params per item, each filled by fill(item, Params).
template <class Item, class Fill>
void AddArray(ZQPAR::Params* params, const wchar_t* name, const std::vector<Item>& items, Fill&& fill) {
  SdkPtr<ZQPAR::ArrayValue> array;
  // Attach takes over the reference that CreateArrayValue returns, without adding another.
  array.Attach(params_helpers::CreateArrayValue());
  // The size is set first because SetAt below writes to existing positions.
  array->SetSize(static_cast<unsigned long>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) {
    SdkPtr<ZQPAR::Params> element = NewParams();
    // The element is filled before it is wrapped, so the result does not depend on whether the
    // wrapper copies or shares it.
    fill(items[i], element.get());
    SdkPtr<ZQPAR::ParamsValue> wrapped;
    ZQPAR::CreateValue(element.get(), wrapped.Receive());
    array->SetAt(static_cast<unsigned long>(i), wrapped.get());
  }
  params->AddValue(name, array.get());
}

// The name through the framework's ANSI code page and back, as the agent
// sees a fix's name.
std::wstring ThroughAnsi(const std::wstring& text) {
  // Plain ASCII comes back unchanged; a character the code page lacks does not, so the result can
  // differ from the input.
  cRecString record;
  record = text.c_str();
  const std::string narrow = ConverterNarrowText(record);
  return ConverterA2W(narrow.c_str(), narrow.size());
}

}  // namespace

// Every dot separates, so a fix's name cannot contain one: "A1.B2" gives "A1" and "B2".
std::vector<std::wstring> SplitFixesText(const std::wstring& text) { return SplitString(text, L"."); }

// The codes are compared by rank, not by value. With ranks 2 for file level and 1 for full disk
// the file-level code is returned; on equal ranks the full-disk code is.
int32_t ChooseEncryptionStatus(int32_t fullDisk, int32_t fileLevel, int32_t (*rank)(int32_t)) {
  return rank(fileLevel) > rank(fullDisk) ? fileLevel : fullDisk;
}

bool ReadEncryptionStatus(bool (*reader)(int32_t&), const char* failure, int32_t& status) {
  status = 0;
  bool read = false;
  try {
    read = reader(status);
  } catch (...) {
    // A remote call that failed inside the reader: a failed read, never
    // the agent's business.
    read = false;
  }
  if (!read) {
    // Reset again because the reader may have stored something before it failed. Callers that
    // ignore the result can thus count on 0.
    status = 0;
    Trace(g_root, 350, (std::string(TRACE_FORMAT_MARKER) + failure).c_str());
  }
  return read;
}

// Expects a created, non-null Params and adds to it.
void BuildApplicationProperties(const ApplicationPropertiesInput& input, ZQPAR::Params* out) {
  if (!input.components.empty()) {
    SdkPtr<ZQPAR::Params> section = NewParams();
    // Each component is reported with the product's version, as the input has no version per
    // component.
    AddArray(section.get(), L"Components", input.components, [&](const std::wstring& name, ZQPAR::Params* item) {
      AddString(item, L"Name", name);
      AddString(item, L"Version", input.productVersion);
    });
    AddParams(out, L"ZQCONN_COMPONENTS_INFO_1", section.get());
  }

  SdkPtr<ZQPAR::Params> update = NewParams();
  AddTime(update.get(), L"InstallTime", input.installTime);
  AddString(update.get(), L"DisplayName", input.displayName);
  AddString(update.get(), L"ProdVersion", input.productVersion);
  // One time serves both entries. This block and the next are independent: either may be present
  // without the other.
  if (input.hasBaseInfo) {
    AddTime(update.get(), L"LastUpdateTime", input.baseInfoTime);
    AddTime(update.get(), L"BaseInstallDate", input.baseInfoTime);
  }
  if (input.hasNdsStatistics) {
    AddTime(update.get(), L"BaseDate", static_cast<long>(input.baseDate));
    AddInt(update.get(), L"BaseRecords", input.baseRecords);
  }
  AddInt(update.get(), L"BaseGeneration", kBaseGeneration);
  AddParams(out, L"ZQCONN_UPDATE_INFO_1", update.get());

  // Both values derive from the one reading the input holds.
  SdkPtr<ZQPAR::Params> reboot = NewParams();
  // A time of -1 means that no reboot is requested; any other value, 0 included, gives true. The
  // reason and the time are written in both cases.
  AddBool(reboot.get(), L"ZQCONN_VAL_REBOOT_REQUIRED", input.rebootTime.sec != -1);
  AddInt(reboot.get(), L"ZQCONN_VAL_REBOOT_REQUEST_REASON", static_cast<long>(input.rebootReasons));
  AddTime(reboot.get(), L"ZQCONN_VAL_REBOOT_REQUEST_TIME", input.rebootTime.sec);
  AddParams(out, L"ZQCONN_REBOOT_INFO_1", reboot.get());

  const std::vector<std::wstring> fixes = SplitFixesText(input.fixesText);
  if (!fixes.empty()) {
    SdkPtr<ZQPAR::Params> section = NewParams();
    // DisplayName keeps the original text, while Name takes the round trip through ANSI.
    AddArray(section.get(), L"ZQCONN_VAL_FIXES", fixes, [](const std::wstring& fix, ZQPAR::Params* item) {
      AddString(item, L"DisplayName", fix);
      AddString(item, L"Name", ThroughAnsi(fix));
    });
    AddParams(out, L"ZQCONN_CRITICAL_FIXES_INFO_1", section.get());
  }

  // Tests the flag and not the status, so a status of 0 is still reported.
  if (input.hasEncryption) {
    SdkPtr<ZQPAR::Params> section = NewParams();
    AddInt(section.get(), L"ZQCONN_DPE_ENCRYPTION_STATUS", input.encryptionStatus);
    AddParams(out, L"ZQCONN_DPE_INFO_1", section.get());
  }
}
