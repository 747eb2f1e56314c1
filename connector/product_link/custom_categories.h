// The administration server's custom application categories turned into
// the product's category records: the category section the agent writes
// (one Params entry per category, keyed by the category GUID, each with its
// body serialized in "parbody"), the criterion expressions inside a body,
// the three built-in categories the connector adds after the agent's, and
// the merge of all of them into the application-control policy settings.
//
// The section comes from outside the process: a value of the wrong type
// counts as missing, an unreadable body or an expression nested deeper than
// kMaxExpressionDepth refuses that category alone (with a trace), and
// nothing here lets an agent SDK error out but ApplyCustomCategories'
// callers' own.
//
// Threads: any thread, with the framework bound (g_root); the records and
// Params passed in belong to the caller's thread.
#pragma once

#include <cstdint>
#include <string>

#include "common/records/app_control_records.h"
#include "sdk/agent/zqpar.h"

// The section's entry that holds the policy's modification counter, not a category.
constexpr wchar_t kCustomCategoriesCounterKey[] = L"5DBD0977C74B40EAAE6E0B5916662E77";
// The only body version accepted.
constexpr long kCustomCategoryVersion = 0x10000;
// How deep criterion expressions ("l_expr", "r_expr") may nest.
constexpr uint32_t kMaxExpressionDepth = 64;

// Fills `out` (cleared first) with every category of the section it accepts,
// in the section's order; the counter entry, when `counter` is given, sets
// it. A null section leaves `out` empty.
void YvParams2CustomCategories(ZQPAR::Params* section, cVector<cEntAppCustomCategory>& out, uint64_t* counter);

// One category entry into `category` (whose id the caller set): false when
// it is refused (no or unreadable "parbody", a missing or other version, an
// expression nested too deep, no room for a criterion).
bool YvParams2CustomCategory(ZQPAR::Params* entry, cEntAppCustomCategory& category);

// One expression into the criterion by its "ex_type"; false only when it
// nests deeper than kMaxExpressionDepth (what was parsed stays).
bool ParseCriterionExpression(ZQPAR::Params* expression, cEntAppControlCriterion& criterion);

// The 16 bytes in storage order as lower-case hexadecimal, 8-4-4-4-12.
std::wstring HexGuidText(const uint8_t* bytes);

// With add: a text that does not end with "\" or "/" gets the separator it
// uses last (a backslash when it has none). Without: a trailing separator
// is removed. An empty text stays empty.
void FixTrailingSeparator(cRecString& text, bool add);

// "Allow all", "Golden Images" and "Trusted Updaters", in that order, at the
// end of `out`; false when the vector or a category cannot grow.
bool AppendBuiltInCustomCategories(cVector<cEntAppCustomCategory>& out);

// The mandatory bit of "rules" copied to "controllerSettings".
void CopyRulesMandatoryBit(cEntAppControlPolicySettings& policy);

// The policy's categories replaced by those of the section (null: none),
// followed by the built-in ones, and the mandatory bit copied. An agent SDK
// error while converting is traced and ends the conversion, keeping the
// categories converted before it. True when the categories were replaced.
bool ApplyCustomCategories(ZQPAR::Params* section, cEntAppControlPolicySettings& policy);
