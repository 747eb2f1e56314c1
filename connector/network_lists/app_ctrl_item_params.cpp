/*
 * Turns one application start record into the agent's item values. FillAppControlItemParams reads
 * the record from the product's log and hands it to PutRecordValues, which writes the flat values
 * and then nests the categories: a "Categories" Params holding a "CatList" array with one small
 * Params per category. Nothing is kept between calls, and the caller's Params is filled in place.
 */
#include "connector/network_lists/app_ctrl_item_params.h"

#include <array>
#include <cstring>

#include "common/params_helpers.h"
#include "common/records/framework_binding.h"
#include "common/remote_helpers.h"
#include "common/sdk_ptr.h"
#include "common/sdk_text_helpers.h"
#include "common/time_conversions.h"
#include "connector/events/list_params.h"
#include "connector/list_sources/app_ctrl_helpers.h"

namespace {

const wchar_t* Text(const ruk::string16_t& text) { return text.c_str() != nullptr ? text.c_str() : L""; }

// The GUID goes to the agent as 16 raw bytes, not as text; both the maker category and each
// "CatId" take this path, so their formats stay equal.
void AddGuid(ZQPAR::Params* params, const wchar_t* name, const ruk::string16_t& text) {
  const std::array<uint8_t, 16> guid = app_ctrl::ParseGuid(text.c_str());
  list_params::AddBinary(params, name, guid.data(), static_cast<unsigned long>(guid.size()));
}

void PutRecordValues(ZQPAR::Params* params, const std::wstring& idText, const app_ctrl::AppStartRecord& record) {
  list_params::AddString(params, L"ApplicationId", idText);
  list_params::AddString(params, L"FileName", Text(record.fileName));
  list_params::AddString(params, L"FilePath", Text(record.filePath));
  list_params::AddString(params, L"FileVersionRawValue", Text(record.fileVersion));
  list_params::AddDateTime(params, L"FirstStartTime", qvr::time::AppControlFileTimeToSeconds(record.firstStartTime));
  // Zeroed first so that the bytes are defined whatever the conversion below writes. The same
  // buffer then feeds both "FileHashMd5" and "FileHipsId", which keeps the two consistent.
  uint8_t md5[16] = {};
  app_ctrl::HexText32ToBytes16(record.fileHashMd5.c_str(), md5);
  list_params::AddBinary(params, L"FileHashMd5", md5, sizeof md5);
  list_params::AddLong(params, L"FileHipsId", FileHipsId(md5));
  list_params::AddString(params, L"ProductName", Text(record.productName));
  list_params::AddString(params, L"ProductVersionRawValue", Text(record.productVersion));
  list_params::AddString(params, L"OrganizationName", Text(record.organizationName));
  fillParamsForZqCategory(params, record.makerCategoryId);
  list_params::AddInt(params, L"TrustedGroupNumber", TrustedGroupNumber(record));
  FillCategoriesParams(params, record);
}

}  // namespace

int32_t TrustedGroupNumber(const app_ctrl::AppStartRecord& record) {
  // The fallback replaces only -1, not other out-of-range values. With a fallback of 2, a trust
  // group of -1 gives 2, while a trust group of 7 stays 7 and is then turned into -1 by the range
  // check.
  const int32_t group = record.trustGroup != -1 ? record.trustGroup : record.fallbackTrustGroup;
  return group >= 0 && group <= 3 ? group : -1;
}

int64_t FileHipsId(const uint8_t (&md5)[16]) {
  uint64_t first = 0;
  uint64_t last = 0;
  // Counting down shifts the highest byte in first, so md5[0] and md5[8] end up lowest, whatever
  // the machine's byte order. If md5[0] is 0x12, md5[8] is 0x34 and the rest are zero, the result
  // is 0x26.
  for (int i = 7; i >= 0; --i) {
    first = (first << 8) | md5[i];
    last = (last << 8) | md5[8 + i];
  }
  // The work is done unsigned and only the bit pattern is handed over, so an id with its top bit
  // set appears negative.
  return static_cast<int64_t>(first ^ last);
}

void fillParamsForZqCategory(ZQPAR::Params* params, const ruk::string16_t& category) {
  Trace(g_root, 300, "CON\tapp_ctrl: fillParamsForZqCategory = %S", Text(category));
  AddGuid(params, L"ZQCategoryId", category);
}

void fillCategoriesEntity(ZQPAR::Params* params, const app_ctrl::AppStartCategory& category) {
  list_params::AddLong(params, L"CatType", static_cast<long long>(category.type));
  AddGuid(params, L"CatId", category.id);
  Trace(g_root, 300, "CON\tapp_ctrl: fillCategoriesEntity: Type = %d, Value = %S", static_cast<int>(category.type),
        Text(category.id));
}

// The array is sized first and filled by index: two custom categories and a maker give size 3,
// with the custom ones at 0 and 1 and the maker at 2. With no categories at all, an empty
// "CatList" is still added.
void fillCategoriesArray(ZQPAR::Params* params, const app_ctrl::AppStartRecord& record) {
  Trace(g_root, 300, "CON\tapp_ctrl: fillCategoriesArray: filling data for '%S'", Text(record.filePath));
  SdkPtr<ZQPAR::ArrayValue> array;
  array.Attach(params_helpers::CreateArrayValue());

  const size_t custom = record.customCategories.size();
  const bool withMaker = !record.makerCategoryId.empty();
  // Must count exactly the entries put below; a new kind of entry has to be added here too.
  array->SetSize(static_cast<unsigned long>(custom + (withMaker ? 1 : 0)));
  Trace(g_root, 300, "CON\tapp_ctrl: fillCategoriesArray: %d custom categories", static_cast<int>(custom));

  // Each category gets a fresh Params, wrapped in a value because the array holds values and not
  // Params.
  const auto putEntity = [&](size_t index, const app_ctrl::AppStartCategory& category) {
    SdkPtr<ZQPAR::Params> entity;
    ZQPAR_CreateParams(entity.Receive());
    fillCategoriesEntity(entity.get(), category);
    SdkPtr<ZQPAR::ParamsValue> value;
    ZQPAR::CreateValue(entity.get(), value.Receive());
    array->SetAt(static_cast<unsigned long>(index), value.get());
  };
  for (size_t i = 0; i < custom; ++i) putEntity(i, record.customCategories[i]);
  if (withMaker) {
    app_ctrl::AppStartCategory maker;
    maker.type = 0;
    maker.id = record.makerCategoryId;
    // `custom` is the first index after the custom categories, so the maker entry is always last.
    putEntity(custom, maker);
  }
  list_params::AddValue(params, L"CatList", array.get());
}

void FillCategoriesParams(ZQPAR::Params* params, const app_ctrl::AppStartRecord& record) {
  SdkPtr<ZQPAR::Params> categories;
  ZQPAR_CreateParams(categories.Receive());
  list_params::AddDateTime(categories.get(), L"CatZQDateTime",
                           qvr::time::AppControlFileTimeToSeconds(record.categoriesTime));
  list_params::AddLong(categories.get(), L"CatCustomCounter", static_cast<long long>(record.customCategoryCounter));
  // Filled completely before it is added to the outer Params, so an error on the way leaves no
  // half-built "Categories" there.
  fillCategoriesArray(categories.get(), record);
  list_params::AddParams(params, L"Categories", categories.get());
}

void FillAppControlItemParams(ZQPAR::Params* params, uint64_t id, bool withListValues) {
  const std::wstring idText = Uint64ToHex16(id);
  // Put before anything that can fail on the product's side, so the item still carries its list
  // name and id when the record cannot be read.
  if (withListValues) {
    list_params::AddString(params, L"ListName", L"AppControl");
    list_params::AddString(params, L"ListItemId", idText);
  }
  // Only the two product-side exceptions are caught: no locator, or no start log. Anything else,
  // such as an agent SDK error from the Add calls, goes on to the caller.
  try {
    ruk::objptr_t<ruk::IServiceLocator> locator = remote_api::GetServiceLocator();
    ruk::objptr_t<app_ctrl::IApplicationStartLog> log = app_ctrl_api::GetAppStartLog(locator.get());
    app_ctrl::AppStartRecord record;
    const ruk::result_t res = log->GetStartRecord(id, &record);
    if (res < 0) {
      Trace(g_root, 300, "CON\tapp_ctrl: can't get module start record, %terr", res);
      // Returns before PutRecordValues, so a failed read never puts the values of an empty record.
      return;
    }
    PutRecordValues(params, idText, record);
  } catch (const remote_api::VeldaException& e) {
    TraceVeldaException(e);
  } catch (const app_ctrl_api::AppControlException& e) {
    TraceAppControlException(e);
  }
}
