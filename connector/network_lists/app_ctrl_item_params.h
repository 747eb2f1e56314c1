// The item Params of one "AppControl" item: the product's start record of
// the item's id, read from the application start log and put as the agent's
// item values ("ApplicationId", file and product data, hash, maker
// category, trust group and the "Categories" Params).
//
// Threading: the agent thread that asks for the item; no state.
#pragma once

#include <cstdint>

#include "sdk/agent/zqpar.h"
#include "sdk/product/application_start_log.h"

// Puts the record values of the start record `id` into `params` (made by the
// caller); with `withListValues` first "ListName" "AppControl" and
// "ListItemId". When the locator, the log or the record cannot be had the
// failure is traced and no record value is put; nothing reaches the caller
// but the agent SDK's own errors.
void FillAppControlItemParams(ZQPAR::Params* params, uint64_t id, bool withListValues);

// "ZQCategoryId": the 16 bytes of the maker category's GUID text.
void fillParamsForZqCategory(ZQPAR::Params* params, const ruk::string16_t& category);
// "Categories": the categories time, the custom-category counter and "CatList".
void FillCategoriesParams(ZQPAR::Params* params, const app_ctrl::AppStartRecord& record);
// "CatList": one Params per custom category, then the maker category (type
// 0) when it has one.
void fillCategoriesArray(ZQPAR::Params* params, const app_ctrl::AppStartRecord& record);
// {"CatType", "CatId"} of one category into `params`.
void fillCategoriesEntity(ZQPAR::Params* params, const app_ctrl::AppStartCategory& category);

// "TrustedGroupNumber": the trust group, or the fallback when it is -1; 0 to
// 3 as they are, every other value -1.
int32_t TrustedGroupNumber(const app_ctrl::AppStartRecord& record);
// "FileHipsId": the first eight hash bytes XOR the last eight, both read as
// little-endian 64-bit values.
int64_t FileHipsId(const uint8_t (&md5)[16]);
