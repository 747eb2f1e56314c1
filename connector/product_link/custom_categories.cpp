/*
 * Turns the agent's category section into application-control records and merges them into a
 * policy. Control runs from ApplyCustomCategories through the walk over the section's entries to
 * one entry's body, and from there to one criterion for each element of its two arrays; the
 * built-in categories follow from a fixed table. Values pass through small readers that leave
 * their target alone when the value is missing, so a record's earlier content stands in for it. A
 * false from an expression drops the category it belongs to, not the whole section.
 */
#include "connector/product_link/custom_categories.h"

#include "common/barriers.h"
#include "common/converter.h"
#include "common/params_helpers.h"
#include "common/records/framework_binding.h"
#include "common/sdk_ptr.h"
#include "common/sdk_text_helpers.h"

namespace {

// The value of that name and type as its own holder; empty when absent or of another type.
template <class T>
SdkPtr<T> Typed(ZQPAR::Params* params, const wchar_t* name, long type) {
  SdkPtr<T> value;
  // The cast is unchecked, so T must be the class that belongs to `type`: StringValue with
  // STRING_T, IntValue with INT_T and so on.
  if (params != nullptr) value.Attach(static_cast<T*>(params_helpers::GetValueOfType(params, name, type)));
  return value;
}

// Leaves `into` as it was when the value is missing or of another type, so callers set any default
// beforehand.
void ReadString(ZQPAR::Params* params, const wchar_t* name, cRecString& into) {
  if (SdkPtr<ZQPAR::StringValue> value = Typed<ZQPAR::StringValue>(params, name, ZQPAR::STRING_T)) {
    into.assign(value->GetValue());
  }
}

// Like ReadString, keeps the old value when there is nothing to read. A negative value wraps: -1
// is stored as 0xFFFFFFFF.
void ReadInt(ZQPAR::Params* params, const wchar_t* name, uint32_t& into) {
  if (SdkPtr<ZQPAR::IntValue> value = Typed<ZQPAR::IntValue>(params, name, ZQPAR::INT_T)) {
    into = static_cast<uint32_t>(value->GetValue());
  }
}

// Reads one version for the product and the file version alike. The operator is a separate output
// because the record keeps it beside the version, not inside it.
void ReadVersion(ZQPAR::Params* expression, cEntAppControlCriterionFileVersion& version, uint32_t& op) {
  ReadInt(expression, L"ver_major", version.major);
  ReadInt(expression, L"ver_minor", version.minor);
  ReadInt(expression, L"ver_revision", version.revision);
  ReadInt(expression, L"ver_build", version.build);
  ReadString(expression, L"ver_suffix", version.suffix);
  ReadString(expression, L"ver_raw", version.raw);
  ReadInt(expression, L"ver_op", op);
}

// Fills the criterion from one expression and calls itself for the two sides of type 9. A null
// expression counts as success and changes nothing; false comes only from the depth check, passed
// up unchanged through every level.
bool ParseExpression(ZQPAR::Params* expression, cEntAppControlCriterion& criterion, uint32_t depth) {
  if (expression == nullptr) return true;
  if (depth > kMaxExpressionDepth) {
    Trace(g_root, 350, "CON\t[ParseCriterionExpression]. Expression nested deeper than %u levels is refused.",
          kMaxExpressionDepth);
    return false;
  }
  // Zero matches no case below, so an expression without a readable "ex_type" ends in the default
  // branch.
  uint32_t type = 0;
  ReadInt(expression, L"ex_type", type);
  cEntAppControlCriterionFileInfo& info = criterion.fileInfo;
  // The same value name "str" lands in a different field for each type: the text value for 1, the
  // product name for 2, the second text for 3, the file name for 4 and the path mask for 5.
  switch (type) {
    case 1:
      criterion.kind = cEntAppControlCriterion::kFileProperties;
      // The in-use flag is set whether or not "str" can be read; the same holds for the flags in
      // the cases below.
      info.textValueInUse = 1;
      ReadString(expression, L"str", info.textValue);
      break;
    case 2:
      criterion.kind = cEntAppControlCriterion::kFileProperties;
      info.productNameInUse = 1;
      ReadString(expression, L"str", info.productName);
      break;
    case 3:
      criterion.kind = cEntAppControlCriterion::kProductFileText;
      info.productNameInUse = 1;
      info.fileNameInUse = 1;
      ReadString(expression, L"prodname", info.productName);
      ReadString(expression, L"filename", info.fileName);
      ReadString(expression, L"str", criterion.secondText);
      break;
    case 4:
      criterion.kind = cEntAppControlCriterion::kFileProperties;
      info.fileNameInUse = 1;
      ReadString(expression, L"str", info.fileName);
      break;
    case 5:
      criterion.kind = cEntAppControlCriterion::kPathMask;
      ReadString(expression, L"str", criterion.pathMask);
      FixTrailingSeparator(criterion.pathMask, true);
      criterion.pathMask += L"*";
      break;
    case 6:
      criterion.kind = cEntAppControlCriterion::kFileProperties;
      info.productVersionInUse = 1;
      ReadVersion(expression, info.productVersion, info.productVersionOperator);
      break;
    case 7:
      criterion.kind = cEntAppControlCriterion::kFileProperties;
      info.fileVersionInUse = 1;
      ReadVersion(expression, info.fileVersion, info.fileVersionOperator);
      break;
    case 8:
      if (SdkPtr<ZQPAR::BinaryValue> uuid = Typed<ZQPAR::BinaryValue>(expression, L"uuid", ZQPAR::BINARY_T)) {
        // HexGuidText reads exactly 16 bytes, so a shorter value must not reach it; of a longer
        // one the first 16 count. The kind is set only here, so without a usable uuid the
        // criterion stays as it was.
        if (uuid->GetSize() >= 16 && uuid->GetData() != nullptr) {
          criterion.identifier.assign(HexGuidText(static_cast<const uint8_t*>(uuid->GetData())).c_str());
          criterion.kind = cEntAppControlCriterion::kIdentifier;
        }
      }
      break;
    case 9: {
      // Both sides fill the same criterion; the depth bounds what a hostile
      // section can make this recursion do.
      SdkPtr<ZQPAR::ParamsValue> left = Typed<ZQPAR::ParamsValue>(expression, L"l_expr", ZQPAR::PARAMS_T);
      // Left goes before right, so the right side wins where both write the same field, `kind`
      // included. Types 2 and 4 joined this way give one file-properties criterion with both the
      // product name and the file name in use.
      if (left && !ParseExpression(left->GetValue(), criterion, depth + 1)) return false;
      SdkPtr<ZQPAR::ParamsValue> right = Typed<ZQPAR::ParamsValue>(expression, L"r_expr", ZQPAR::PARAMS_T);
      if (right && !ParseExpression(right->GetValue(), criterion, depth + 1)) return false;
      break;
    }
    case 12:
      criterion.kind = cEntAppControlCriterion::kMediaType;
      // Reset first, so that a missing "media_type" gives 0 and not a value left by the other side
      // of a type 9 expression.
      criterion.mediaType = 0;
      ReadInt(expression, L"media_type", criterion.mediaType);
      break;
    // An unknown type is no error: the criterion keeps what it has and the category is not refused
    // for it.
    default:
      break;
  }
  return true;
}

// The criteria of one array ("inclusions" or "exclusions"); false when the category is to be refused.
bool AppendCriteria(ZQPAR::Params* body, const wchar_t* name, uint32_t exclusion, cEntAppCustomCategory& category) {
  SdkPtr<ZQPAR::ArrayValue> array = Typed<ZQPAR::ArrayValue>(body, name, ZQPAR::ARRAY_T);
  // A missing array counts as an empty one, so a category may have only inclusions, only
  // exclusions or neither.
  if (!array) return true;
  for (unsigned long i = 0, n = array->GetSize(); i < n; ++i) {
    SdkPtr<ZQPAR::Value> item;
    array->GetAt(i, item.Receive());
    // An element that is not a Params is passed over and does not refuse the category.
    if (!item || item->GetType() != ZQPAR::PARAMS_T) continue;
    // A new criterion for each element keeps the fields and in-use flags of one from showing up in
    // the next.
    cEntAppControlCriterion criterion;
    criterion.exclusion = exclusion;
    if (!ParseCriterionExpression(static_cast<ZQPAR::ParamsValue*>(item.get())->GetValue(), criterion)) {
      return false;
    }
    if (category.criteria.push_back(&criterion) == nullptr) return false;
  }
  return true;
}

// "0123456789abcdef0123456789abcdef" as "01234567-89ab-cdef-0123-456789abcdef";
// names shorter than 20 characters stay as they are.
std::wstring DashedGuid(std::wstring text) {
  if (text.size() < 20) return text;
  // Inserting from the back keeps the smaller positions valid, as each counts in the undashed
  // text; the dashes of a 32-digit name end up at 8, 13, 18 and 23. The length check above is
  // needed because insert throws when the position lies past the end.
  for (size_t at : {20u, 16u, 12u, 8u}) text.insert(at, 1, L'-');
  return text;
}

// One row of the built-in table. `identifiers` may be null only with a count of 0, since
// FillBuiltIn reads as many bytes as the count says.
struct BuiltInCategory {
  uint8_t idByte1;  // the third stored byte of the id: ea c0 NN 00 ...
  const char* name;
  const char* pathMask;  // one path-mask inclusion, or null
  const uint8_t* identifiers;
  size_t identifierCount;
};

// Each byte becomes the last byte of an otherwise zero identifier, and so one criterion of its
// category. The elements are single bytes, which is why sizeof serves as the count in the table
// below.
const uint8_t kGoldenImageIds[] = {0x06, 0x07, 0x09, 0x0b, 0x0c, 0x0d, 0x0f, 0x11, 0x12, 0x13, 0x14, 0x74};
const uint8_t kTrustedUpdaterIds[] = {0x15};

const BuiltInCategory kBuiltIns[] = {
    {0x06, "Allow all", "*", nullptr, 0},
    {0x05, "Golden Images", nullptr, kGoldenImageIds, sizeof(kGoldenImageIds)},
    {0x02, "Trusted Updaters", nullptr, kTrustedUpdaterIds, sizeof(kTrustedUpdaterIds)},
};

bool FillBuiltIn(const BuiltInCategory& builtIn, cEntAppCustomCategory& category) {
  // The bytes not listed are zero, so idByte1 0x06 gives the id
  // "eac00600-0000-0000-0000-000000000000".
  uint8_t id[16] = {0xea, 0xc0, builtIn.idByte1, 0x00};
  category.id.assign(HexGuidText(id).c_str());
  // HexGuidText already writes lower-case digits, so the id reads the same when the function
  // cannot be resolved.
  auto rewrite = velda::ResolveAs<velda::ToLowerFn>(g_vdRewriteText);
  if (rewrite != nullptr && category.id.m_buffer != nullptr) {
    // The size is in bytes, not characters: 36 characters are 72 bytes with a two-byte wchar_t.
    rewrite(category.id.m_buffer, category.id.length() * sizeof(wchar_t), qvr::records::kCodePageUtf16);
  }
  category.name.assign(builtIn.name, qvr::records::kCodePageNarrow, 0);
  if (builtIn.pathMask != nullptr) {
    // push_back without an argument adds a default element and returns it to be filled in place,
    // or null when there is no room.
    cEntAppControlCriterion* criterion = category.criteria.push_back();
    if (criterion == nullptr) return false;
    criterion->kind = cEntAppControlCriterion::kPathMask;
    criterion->pathMask.assign(builtIn.pathMask, qvr::records::kCodePageNarrow, 0);
  }
  for (size_t i = 0; i < builtIn.identifierCount; ++i) {
    cEntAppControlCriterion* criterion = category.criteria.push_back();
    if (criterion == nullptr) return false;
    uint8_t bytes[16] = {};
    // A table byte of 0x15 gives the identifier "00000000-0000-0000-0000-000000000015".
    bytes[15] = builtIn.identifiers[i];
    criterion->kind = cEntAppControlCriterion::kIdentifier;
    criterion->identifier.assign(HexGuidText(bytes).c_str());
  }
  return true;
}

}  // namespace

std::wstring HexGuidText(const uint8_t* bytes) {
  static const wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring text;
  text.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // High half first, so 0xea is written as "ea". No bytes are swapped, unlike the usual text
    // form of a Windows GUID, whose first three fields are stored low byte first.
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return DashedGuid(text);
}

void FixTrailingSeparator(cRecString& text, bool add) {
  const uint32_t length = text.length();
  // Must come before the look at chars[length - 1], whose index would wrap around for an empty
  // text.
  if (length == 0) return;
  const wchar_t* chars = text.c_str();
  wchar_t separator = L'\\';
  // Searches from the end for the last separator, so "a\b/c" gets "/". Testing before the
  // decrement lets the unsigned index reach 0 and stop.
  for (uint32_t i = length; i-- > 0;) {
    if (chars[i] == L'\\' || chars[i] == L'/') {
      separator = chars[i];
      break;
    }
  }
  const bool endsWithSeparator = chars[length - 1] == L'\\' || chars[length - 1] == L'/';
  if (add && !endsWithSeparator) {
    text.append(separator);
  } else if (!add && endsWithSeparator) {
    // Takes off one character only: a text ending in two separators keeps the first of them.
    text.assign(text, 0, length - 1);
  }
}

bool ParseCriterionExpression(ZQPAR::Params* expression, cEntAppControlCriterion& criterion) {
  // The outermost expression counts as level 1, so 64 levels are accepted and the 65th is refused.
  return ParseExpression(expression, criterion, 1);
}

bool YvParams2CustomCategory(ZQPAR::Params* entry, cEntAppCustomCategory& category) {
  if (entry == nullptr) return false;
  SdkPtr<ZQPAR::BinaryValue> parbody = Typed<ZQPAR::BinaryValue>(entry, L"parbody", ZQPAR::BINARY_T);
  // A body the agent SDK cannot read refuses this category only; the
  // categories after it are still taken.
  SdkPtr<ZQPAR::Params> body;
  const bool read = parbody && qvr::barriers::ReportAgentError(QVR_HERE, nullptr, false, [&] {
                      long format = ZQPAR_MEMORY_FORMAT_2;
                      ZQPAR_DeserializeFromMemory2(parbody->GetData(), parbody->GetSize(), &format, body.Receive());
                      return true;
                    });
  if (!read) {
    Trace(g_root, 350, "CON\t[YvParams2CustomCategory]. Failed to get CustomCategory Body.");
    return false;
  }
  if (!body) return true;
  ZQParams::Trace(L"body", L"yv_cat", body.get());

  // Read before the version check because the traces below print the name, also for a refused
  // category.
  ReadString(body.get(), L"name", category.name);
  ReadString(body.get(), L"descr", category.description);
  uint32_t version = 0;
  ReadInt(body.get(), L"version", version);
  // Zero stands for a missing version, one of another type and a stored 0 alike.
  if (version == 0) {
    Trace(g_root, 350, "CON\t%S category will not be accepted since its version doesnt exist.", category.name.c_str());
    return false;
  }
  if (version != static_cast<uint32_t>(kCustomCategoryVersion)) {
    Trace(g_root, 350, "CON\t%S category will not be accepted since its version 0x%08X != 0x%08X (desired ver number)",
          category.name.c_str(), version, static_cast<uint32_t>(kCustomCategoryVersion));
    return false;
  }
  Trace(g_root, 500, "CON\t%S category will be accepted its version 0x%08X is correct.", category.name.c_str(),
        version);
  // Inclusions come first in the one criteria list and are told from exclusions by the 0 or 1
  // passed here. When the inclusions are refused, the exclusions are not read.
  return AppendCriteria(body.get(), L"inclusions", 0, category) &&
         AppendCriteria(body.get(), L"exclusions", 1, category);
}

void YvParams2CustomCategories(ZQPAR::Params* section, cVector<cEntAppCustomCategory>& out, uint64_t* counter) {
  out.clear();
  if (section == nullptr) return;
  ZQParams::Trace(L"YvParams2CustomCategories", L"custcat", section);
  SdkWStringArray names;
  section->GetValueNames(&names.get());
  for (unsigned long i = 0; i < names.Count(); ++i) {
    const wchar_t* name = names.get().items[i];
    if (name == nullptr) continue;
    SdkPtr<ZQPAR::ParamsValue> entry = Typed<ZQPAR::ParamsValue>(section, name, ZQPAR::PARAMS_T);
    if (!entry) continue;
    // The counter entry is a Params like the categories, so it must be picked out here or it would
    // be parsed as one. The comparison is exact, upper case included.
    if (std::wstring(name) == kCustomCategoriesCounterKey) {
      SdkPtr<ZQPAR::LongValue> count = Typed<ZQPAR::LongValue>(entry->GetValue(), L"modificationcount", ZQPAR::LONG_T);
      // Without a readable count the caller's counter keeps its earlier value.
      if (counter != nullptr && count) *counter = static_cast<uint64_t>(count->GetValue());
      continue;
    }
    // Filled as a local and added only once accepted, so a refused category leaves nothing
    // half-read in `out`.
    cEntAppCustomCategory category;
    category.id.assign(DashedGuid(name).c_str());
    if (YvParams2CustomCategory(entry->GetValue(), category)) out.push_back(&category);
  }
}

// Each category is added first and filled in place, so after a false `out` still holds what was
// added up to then.
bool AppendBuiltInCustomCategories(cVector<cEntAppCustomCategory>& out) {
  for (const BuiltInCategory& builtIn : kBuiltIns) {
    cEntAppCustomCategory* category = out.push_back();
    if (category == nullptr || !FillBuiltIn(builtIn, *category)) return false;
  }
  return true;
}

void CopyRulesMandatoryBit(cEntAppControlPolicySettings& policy) {
  // Copies in both directions: a "rules" field that is not mandatory also clears the bit on
  // "controllerSettings".
  policy.SetFieldMandatory("controllerSettings", policy.IsFieldMandatory("rules"));
}

bool ApplyCustomCategories(ZQPAR::Params* section, cEntAppControlPolicySettings& policy) {
  cVector<cEntAppCustomCategory> categories;
  if (section != nullptr) {
    // The conversion fills `categories` as it goes, so an error keeps what came before it.
    qvr::barriers::ReportAgentError(QVR_HERE, "ADM\tCProductConnector::UpdateCustomCategories. Exception: %S", false,
                                    [&] {
                                      // The counter goes straight into the policy during the
                                      // conversion, whereas the categories wait in the local list
                                      // until it is over.
                                      YvParams2CustomCategories(section, categories, &policy.modificationCounter);
                                      return true;
                                    });
  }
  // Outside the null check, so a policy gets the built-in categories even without a section.
  AppendBuiltInCustomCategories(categories);
  policy.customCategories.clear();
  const bool assigned = policy.customCategories.assign(categories) >= 0;
  // Runs whatever the assignment gave; only the return value tells whether the categories were
  // taken over.
  CopyRulesMandatoryBit(policy);
  return assigned;
}
