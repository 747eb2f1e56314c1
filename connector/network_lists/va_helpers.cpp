/*
 * Translates vulnerability records from the product's storage into the agent's parameter sets and
 * publishes the add, modify and delete events of the "Vulnerability" list. Details are loaded by
 * id, filled with the values common to all records and then extended according to the record's
 * kind, either with a chain of patches or with a nested description of an update. Product codes
 * pass through small mappings that trace an unknown code and fall back to a fixed value. Events
 * carry just the list name, the item id and a time. Parameter sets and arrays are reference-held,
 * and the functions that return them raw pass ownership to the caller.
 */
#include "connector/network_lists/va_helpers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "common/params_helpers.h"
#include "common/records/framework_binding.h"
#include "common/sdk_ptr.h"
#include "common/sdk_text_helpers.h"
#include "connector/events/list_change_events.h"
#include "connector/events/list_params.h"
#include "connector/link_services/product_services.h"
#include "sdk/product/vulnerability_storage.h"

namespace va_helpers {
namespace {

// Prefix for the "%s" that opens the traces of the load and fill steps.
constexpr char kFill[] = "CON\tva_helpers::fillParamsForVulnerability - ";

// A null text becomes an empty string, so the callers below can build strings without their own
// null checks.
std::wstring Text(const cRecString& text) { return text.c_str() != nullptr ? text.c_str() : L""; }

// Takes over the caller's reference to `array` and drops it on return, also when AddValue throws.
// The caller must not release the array or go on using it.
void AddArray(ZQPAR::Params* params, const wchar_t* name, ZQPAR::ArrayValue* array) {
  SdkPtr<ZQPAR::ArrayValue> held;
  held.Attach(array);
  params->AddValue(name, held.get());
}

SdkPtr<ZQPAR::Params> NewParams() {
  SdkPtr<ZQPAR::Params> params;
  ZQPAR_CreateParams(params.Receive());
  return params;
}

// Stores `child` under a name that is itself data, such as a product id. It sets rather than adds,
// so a repeated name ends up with one entry.
void SetParams(ZQPAR::Params* params, const std::wstring& name, ZQPAR::Params* child) {
  SdkPtr<ZQPAR::ParamsValue> value;
  ZQPAR::CreateValue(child, value.Receive());
  params->SetValue(name.c_str(), value.get());
}

// The agent's value for a product code: the value `known` gives it, or, for
// a code the product is not known to send, `otherwise`, and the code traced
// with `unknown`.
struct CodeValue {
  uint32_t code;
  int32_t value;
};
// The first matching entry wins. `unknown` is used as the trace format and must hold exactly one
// conversion, for the code.
int32_t AgentValue(uint32_t code, std::initializer_list<CodeValue> known, int32_t otherwise, const char* unknown) {
  for (const CodeValue& entry : known)
    if (entry.code == code) return entry.value;
  Trace(g_root, 350, unknown, code);
  return otherwise;
}

// Priorities 0, 1 and 2 become 4, 2 and 1. Any other value is traced and also gives 1, the same as
// priority 2.
int32_t SeverityRating(uint32_t priority) {
  return AgentValue(priority, {{0, 4}, {1, 2}, {2, 1}}, 1,
                    "CON\tva_helpers::fillParamsForVulnerability - unknown vulnerability priority encountered in "
                    "enumeration                          eVulerabilityPriority: %d");
}

// Source type 0 becomes 1 and 2 becomes 0; every other code, 1 included, is traced and gives 1.
int32_t SourceType(uint32_t type) {
  return AgentValue(type, {{0, 1}, {2, 0}}, 1,
                    "CON\tva_helpers::fillParamsForVulnerability - unknown vulnerability source type encountered "
                    "in enumeration eVulnerabilitySourceType: %d");
}

// Each value from 1 to 4 sets bit value - 1, so {1, 3} gives 1 | 4 = 5. Duplicates change nothing,
// and a value outside the range is traced and skipped. The range check also keeps the shift within
// the integer's width.
int32_t ProtectTechnologies(const cVector<uint32_t>& values) {
  int32_t bits = 0;
  for (const uint32_t value : values) {
    if (value >= 1 && value <= 4) {
      bits |= 1 << (value - 1);
    } else {
      Trace(g_root, 350,
            "CON\tva_helpers::fillParamsForVulnerability - unknown protection                             technology "
            "encountered in enumeration cProtectionTechnology: %d",
            static_cast<int>(value));
    }
  }
  return bits;
}

int32_t UpdateType(uint32_t type) {
  return AgentValue(type, {{1, 2}, {2, 1}}, 0,
                    "CON\tva_helpers::fillParamsForVulnerability - unknown update type encountered in enumeration "
                    "cProtectionTechnology: %u");
}

// Installer types 1 to 5 become 0 to 4; an unknown type shares 4 with type 5.
int32_t PatchType(uint32_t type) {
  if (type >= 1 && type <= 5) return static_cast<int32_t>(type) - 1;
  Trace(g_root, 350,
        "CON\tva_helpers::fillParamsForIsv - unknown installer type encountered in enumeration eInstallerType: %d",
        static_cast<int>(type));
  return 4;
}

// Builds "MSUpdates" as nested sets keyed by ids: object path, update, "WUA_PRD", product id,
// "WUA_PRD_FAMILY", family id, "WUA_COMPANY", company id. It must run after the common values are
// in `params`, because it replaces two of them.
void FillMicrosoft(ZQPAR::Params* params, const cVulnerabilitySource& source) {
  const cWuaPatchInfo& wua = source.wuaPatch;
  if (wua.m_ProductInfos.size() > 0) {
    const std::wstring title = Text(wua.m_ProductInfos.begin()->productTitle);
    // Both names were already added from the source's product name. They are deleted first because
    // the new values are added, not set. Without product infos the earlier names stay.
    params->DeleteValue(L"ProductName");
    params->DeleteValue(L"LocalizeProductName");
    list_params::AddString(params, L"ProductName", title);
    list_params::AddString(params, L"LocalizeProductName", title);
  } else {
    Trace(g_root, 300,
          "CON\tva_helpers::fillParamsForVulnerability - incorrect cWuaPatchInfo encountered, "
          "m_ProductInfos is empty!");
  }
  // An empty list leaves its value out altogether instead of adding an empty array.
  if (wua.knowledgeBaseIds.size() > 0) AddArray(params, L"MSKBS", StringVectorToArrayValue(wua.knowledgeBaseIds));
  if (wua.bulletinIds.size() > 0) AddArray(params, L"MSSBS", StringVectorToArrayValue(wua.bulletinIds));

  SdkPtr<ZQPAR::Params> update = NewParams();
  list_params::AddInt(update.get(), L"WUA_LCID", static_cast<long>(wua.updateLanguageId));
  list_params::AddInt(update.get(), L"nRevisionNumber", static_cast<long>(wua.revisionNumber));
  // The severity and the classification are the same constants for every update; they are not read
  // from the patch info.
  list_params::AddInt(update.get(), L"nMsrcSeverity", 0);
  list_params::AddInt(update.get(), L"nUpdateClassification", 9);
  list_params::AddInt(update.get(), L"nUpdateType", UpdateType(wua.updateType));
  list_params::AddString(update.get(), L"wstrTitle", Text(wua.updateTitle));
  list_params::AddString(update.get(), L"wstrDescr", Text(wua.updateDescription));
  SdkPtr<ZQPAR::BoolValue> eula;
  ZQPAR::CreateValue(false, eula.Receive());
  update->AddValue(L"bEulaPresent", eula.get());

  SdkPtr<ZQPAR::Params> products = NewParams();
  // Each round builds its sets from the inside out, company, then family, then product, so that
  // every set is filled before it is put into its parent. With no products, "WUA_PRD" is still
  // added, as an empty set.
  for (const cProductInfo& product : wua.m_ProductInfos) {
    const cProductFamilyInfo& family = product.productFamily;
    SdkPtr<ZQPAR::Params> company = NewParams();
    SdkPtr<ZQPAR::Params> companyEntry = NewParams();
    list_params::AddString(companyEntry.get(), L"wstrTitle", Text(family.company.companyTitle));
    SetParams(company.get(), Text(family.company.companyId), companyEntry.get());
    SdkPtr<ZQPAR::Params> familyEntry = NewParams();
    list_params::AddString(familyEntry.get(), L"wstrTitle", Text(family.familyTitle));
    list_params::AddString(familyEntry.get(), L"wstrDescr", Text(family.familyDescription));
    list_params::AddParams(familyEntry.get(), L"WUA_COMPANY", company.get());
    SdkPtr<ZQPAR::Params> families = NewParams();
    SetParams(families.get(), Text(family.familyId), familyEntry.get());
    SdkPtr<ZQPAR::Params> productEntry = NewParams();
    list_params::AddString(productEntry.get(), L"wstrTitle", Text(product.productTitle));
    list_params::AddParams(productEntry.get(), L"WUA_PRD_FAMILY", families.get());
    // A later product of the same id replaces the earlier one.
    SetParams(products.get(), Text(product.productId), productEntry.get());
  }
  list_params::AddParams(update.get(), L"WUA_PRD", products.get());
  SdkPtr<ZQPAR::Params> updates = NewParams();
  SetParams(updates.get(), Text(source.objectPath), update.get());
  list_params::AddParams(params, L"MSUpdates", updates.get());
}

// The common end of the three notifications. Without a notifier nothing is built. The event gets
// the address of the caller's time, which has to stay valid during the call.
void Publish(ZQCONN::Notifier* notifier, const wchar_t* eventType, const cRecString& itemText,
             const ZQCONN::TimePair& time) {
  if (notifier == nullptr) return;
  SdkPtr<ZQPAR::Params> params;
  fillVulnerabilityItemParams(params.Receive(), itemText);
  notifier->PublishEvent(eventType, params.get(), &time);
}

}  // namespace

// The value counts 100000000 units per second, and the subtracted constant is the count at Unix
// time 0. The constant itself therefore gives 0, and the constant plus 500000000 gives 5. An input
// of 0 means no time and stays 0, while a result below zero becomes 0x7FFFFFFF.
int32_t FrameworkTimeToUnix(uint64_t value) {
  if (value == 0) return 0;
  const int64_t seconds = (static_cast<int64_t>(value) - 6213559680000000000LL) / 100000000LL;
  return seconds < 0 ? 0x7FFFFFFF : static_cast<int32_t>(seconds);
}

bool ComparePatchVersions(const cPatchInfo& a, const cPatchInfo& b) {
  auto numbers = [](const cPatchInfo& patch) {
    unsigned v[4] = {0, 0, 0, 0};
    const std::wstring wide = Text(patch.versionRange.rangeStart);
    std::string narrow(wide.begin(), wide.end());
    std::sscanf(narrow.c_str(), "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]);
    return std::vector<unsigned>(v, v + 4);
  };
  return numbers(a) < numbers(b);
}

// Keeps the order of the texts and sizes the array before filling it by index. The caller receives
// the reference; AddArray is what takes it over here.
ZQPAR::ArrayValue* StringVectorToArrayValue(const cVector<cRecString>& texts) {
  SdkPtr<ZQPAR::ArrayValue> array;
  array.Attach(params_helpers::CreateArrayValue());
  array->SetSize(texts.size());
  unsigned long i = 0;
  for (const cRecString& text : texts) {
    SdkPtr<ZQPAR::StringValue> value;
    ZQPAR::CreateValue(Text(text).c_str(), value.Receive());
    array->SetAt(i++, value.get());
  }
  return array.Detach();
}

// Writes the patches as an upgrade chain in which each one starts from the version the previous
// one installs. With product version 1.0 and patches that install 1.1 and 1.2, the entries read
// 1.0 to 1.1 and 1.1 to 1.2.
void fillParamsForIsv(ZQPAR::Params* params, const cVulnerabilitySource& source) {
  std::vector<const cPatchInfo*> sorted;
  // Pointers are sorted in place of the patches, so `source` stays untouched and must outlive this
  // function's work.
  for (const cPatchInfo& patch : source.patches) sorted.push_back(&patch);
  // The sort is stable, so patches with equal range starts keep the order of the source, and the
  // chain built below is the same on each run.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const cPatchInfo* a, const cPatchInfo* b) { return ComparePatchVersions(*a, *b); });
  SdkPtr<ZQPAR::ArrayValue> array;
  array.Attach(params_helpers::CreateArrayValue());
  array->SetSize(static_cast<unsigned long>(sorted.size()));
  std::wstring fromVersion = Text(source.productVersion);
  for (size_t i = 0; i < sorted.size(); ++i) {
    const cPatchInfo& patch = *sorted[i];
    SdkPtr<ZQPAR::Params> entry = NewParams();
    const std::wstring toVersion = Text(patch.versionAfterInstall);
    list_params::AddString(entry.get(), L"PatchURL", Text(patch.downloadUrl));
    list_params::AddString(entry.get(), L"PatchToVersion", toVersion);
    list_params::AddString(entry.get(), L"PatchFromVersion", fromVersion);
    list_params::AddInt(entry.get(), L"PatchType", PatchType(patch.installerType));
    // The space is always there, so a command without arguments ends in one.
    list_params::AddString(entry.get(), L"PatchCmd",
                           Text(patch.installerCommand) + L" " + Text(patch.installerArguments));
    // 16 is always set: the first flag alone gives 20, the second alone 24, both 28.
    list_params::AddInt(entry.get(), L"InstallFlags",
                        16 + (patch.firstInstallFlag != 0 ? 4 : 0) + (patch.secondInstallFlag != 0 ? 8 : 0));
    SdkPtr<ZQPAR::ParamsValue> value;
    ZQPAR::CreateValue(entry.get(), value.Receive());
    array->SetAt(static_cast<unsigned long>(i), value.get());
    // Must follow the use of `fromVersion` in this round; it is the starting version of the next
    // patch.
    fromVersion = toVersion;
  }
  // Added even when there are no patches, as an array of size 0.
  params->AddValue(L"Patches", array.get());
}

// Adds the values common to all kinds first and the kind's own last, an order FillMicrosoft
// depends on. `info` is only read, and `params` is extended, not cleared.
void fillParamsFromVulnerabilityInfo(ZQPAR::Params* params, const cVulnerabilityInfo& info) {
  const cVulnerability& v = info.vulnerability;
  const cVulnerabilitySource& source = v.source;
  list_params::AddString(params, L"VulnerabilityId", Text(v.vulnerabilityId));
  list_params::AddInt(params, L"SeverityRating", SeverityRating(v.priority));
  list_params::AddInt(params, L"Type", SourceType(source.sourceType));
  list_params::AddString(params, L"DescriptionURL", Text(v.descriptionUrl));
  list_params::AddDateTime(params, L"RecordCreationTime", FrameworkTimeToUnix(v.recordCreationTime));
  list_params::AddString(params, L"VendorName", Text(source.vendorName));
  list_params::AddString(params, L"LocalizeVendorName", Text(source.vendorName));
  list_params::AddInt(params, L"VendorId", static_cast<long>(v.vendorId));
  list_params::AddString(params, L"ProductName", Text(source.productName));
  list_params::AddString(params, L"LocalizeProductName", Text(source.productName));
  list_params::AddString(params, L"ProductCode", Text(source.productCode));
  list_params::AddString(params, L"ProductVersion", Text(source.productVersion));
  // Without a language text the value is left out, which keeps it apart from the 0 of a malformed
  // code.
  const std::wstring language = Text(source.productLanguageId);
  if (!language.empty()) {
    // The product's hexadecimal language code; a malformed one is 0.
    uint64_t code = 0;
    ParseHexId(language.c_str(), &code);
    list_params::AddInt(params, L"ProductLanguageId", static_cast<long>(static_cast<uint32_t>(code)));
  }
  if (v.cveIds.size() > 0) AddArray(params, L"CveIDs", StringVectorToArrayValue(v.cveIds));
  list_params::AddInt(params, L"ProtectTechnologies", ProtectTechnologies(v.protectTechnologies));
  // Source type 0 is the one sent as "Type" 1; for the others the path is not given here.
  if (source.sourceType == 0) list_params::AddString(params, L"ObjPath", Text(source.objectPath));
  list_params::AddDateTime(params, L"DetectionTime", FrameworkTimeToUnix(info.detectionTime));
  // A kind other than 0 and 1 adds nothing more and is not traced.
  if (v.kind == 1) {
    Trace(g_root, 400, "%sfilling vulnerability params for ISV: %terr", kFill, velda::kOk);
    fillParamsForIsv(params, source);
  } else if (v.kind == 0) {
    Trace(g_root, 400, "%sfilling vulnerability params for Microsoft: %terr", kFill, velda::kOk);
    FillMicrosoft(params, source);
  }
}

// Nothing is returned: the outcome goes to the trace, and a caller sees a failure only as values
// missing from `params`.
void fillParamsForVulnerability(link_services::ProductServices* link, ZQPAR::Params* params, const wchar_t* id) {
  // Stands as the result when one of the three arguments is null.
  velda::result_t result = velda::kErrNotInitialized;
  bool gotService = false;
  if (link != nullptr && params != nullptr && id != nullptr) {
    velda::result_t loaded = velda::kOk;
    // The callback writes to locals by reference, and they are read as soon as this call returns.
    // `gotService` tells a storage that was never reached from one that failed to load the record.
    result = link->WithNamedService(product::kServiceVulnerabilityStorage, [&](velda::IObject* service) {
      gotService = true;
      Trace(g_root, 400, "%sloading vulnerability infos: %terr", kFill, velda::kOk);
      cVulnerabilityInfo info;
      loaded = static_cast<product::IVulnerabilityStorage*>(service)->GetVulnerability(id, &info);
      // `params` has not been touched yet, so a failed load adds no partial details.
      if (loaded < 0) {
        Trace(g_root, 350, "%svulnerability info can't be loaded from storage: %terr", kFill, loaded);
        return;
      }
      Trace(g_root, 400, "%svulnerability info loaded: %terr", kFill, loaded);
      fillParamsFromVulnerabilityInfo(params, info);
      Trace(g_root, 400, "%svulnerability info copied to params: %terr", kFill, loaded);
    });
    // Once the storage was reached, the outcome of the load counts, not that of the service call.
    if (gotService) result = loaded;
  }
  if (!gotService) {
    // A call that succeeded without running the callback is turned into an error, so the trace
    // does not report success.
    if (result >= 0) result = velda::kErrNotFound;
    Trace(g_root, 350, "%sfailed to get vulnerability storage: %terr", kFill, result);
  }
  Trace(g_root, 400, "%sexit: %terr", kFill, result);
}

// *params is overwritten without releasing what it held, and the new reference belongs to the
// caller.
void fillVulnerabilityItemParams(ZQPAR::Params** params, const cRecString& id) {
  SdkPtr<ZQPAR::Params> created = NewParams();
  list_params::AddString(created.get(), L"ListName", L"Vulnerability");
  list_params::AddString(created.get(), L"ListItemId", Text(id));
  *params = created.Detach();
}

// `detection` must be null or point to the start of a cVulnerabilityInfo; its detection time is
// copied out by offset. A null gives time 0. The notifier is checked first, so nothing is read
// when no event can be sent.
void notifyVulnerabilityAdded(ZQCONN::Notifier* notifier, const void* detection, const cRecString& itemText) {
  if (notifier == nullptr) return;
  uint64_t detectionTime = 0;
  if (detection != nullptr)
    std::memcpy(&detectionTime, static_cast<const char*>(detection) + offsetof(cVulnerabilityInfo, detectionTime),
                sizeof detectionTime);
  Publish(notifier, list_events::kItemAdded, itemText, ZQCONN::TimePair{FrameworkTimeToUnix(detectionTime), 0});
}

// The unnamed pointer is ignored. Unlike for an added item, the time comes ready from the caller
// and is passed on unchanged.
void notifyVulnerabilityModified(ZQCONN::Notifier* notifier, const void*, const cRecString& itemText,
                                 const ZQCONN::TimePair& time) {
  Publish(notifier, list_events::kItemModified, itemText, time);
}

// Nothing is read from the unnamed pointer, so the event needs no record of the deleted item, just
// its id text and the caller's time.
void notifyVulnerabilityDeleted(ZQCONN::Notifier* notifier, const void*, const cRecString& itemText,
                                const ZQCONN::TimePair& time) {
  Publish(notifier, list_events::kItemDeleted, itemText, time);
}

}  // namespace va_helpers
