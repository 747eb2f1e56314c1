/*
 * Answers the agent's queries by reading profiles and state through the product link and turning
 * them into Params. The statistics query filters the profile tree before it has live counters
 * filled in and serialized. The properties query gathers everything into one plain input
 * structure, partly through the NDS query, and leaves the layout to BuildApplicationProperties.
 * Both hand over their Params as the last step, so an early return or a raised error leaves the
 * caller's pointer as it was.
 */
#include "connector/settings/application_queries.h"

#include "common/agent_errors.h"
#include "common/converter.h"
#include "common/framework_text.h"
#include "common/records/framework_binding.h"
#include "common/records/profile_records.h"
#include "common/sdk_ptr.h"
#include "connector/encryption/encryption_status_codes.h"
#include "connector/encryption/fde_helpers.h"
#include "connector/encryption/fle_helpers.h"
#include "connector/product_link/product_connector.h"
#include "connector/settings/application_statistics.h"

namespace application_queries {
namespace {

constexpr uint32_t kTreeMask = 0x100;
constexpr uint32_t kListedFlag = 0x1;
constexpr uint32_t kStatisticsFlags = ZQParams::kFlagProductChildren | ZQParams::kFlagProfileTexts;
constexpr uint32_t kCompareFlags = 0x6000000;

// Callers use the link unchecked after this, so they rely on the raise not returning.
void RequireLink(CProductConnector* link) {
  if (link == nullptr) QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_INITIALIZED);
}

// A text without a buffer becomes an empty string.
std::wstring Expanded(const char* variable) {
  const cRecString text = ExpandEnvironmentString(variable);
  return text.m_buffer != nullptr ? text.c_str() : L"";
}

}  // namespace

void GetAppStatistics(CProductConnector* link, ZQPAR::Params** out) {
  RequireLink(link);
  cProfileEx tree(kTreeMask);
  if (!link->GetProfileInfo(nullptr, &tree)) return;
  cProfileEx listed(kTreeMask);
  // Assigning through cProfile copies only that part of the root; what cProfileEx adds stays as
  // constructed.
  static_cast<cProfile&>(listed) = static_cast<const cProfile&>(tree);
  for (const cSerObj<cProfileEx>& child : tree.profiles.list) {
    // A child needs a type and the listed bit: flags 0x3 pass, flags 0x2 do not.
    if (!child || (child->flags & kListedFlag) == 0 || child->type.empty()) continue;
    // If the list cannot grow, this child is left out and the others still go in.
    cSerObj<cProfileEx>* added = listed.profiles.list.push_back();
    if (added != nullptr) added->assign(child.get());
  }
  // Runs after the filtering, so counters are fetched for the reduced tree, and before Serialize,
  // which would otherwise miss them.
  link->FillProfileStatistics(listed);
  ZQParams context(nullptr, kStatisticsFlags);
  context.Serialize(&listed, kSerIdBase);
  SdkPtr<ZQPAR::Params> statistics;
  statistics = context.Params();
  ZQParams::Trace(L"GetAppStatistics", L"stat", statistics.get());
  *out = statistics.Detach();
}

// Unlike the other two queries, this one answers false without a link instead of raising.
bool GetNdsStatistics(CProductConnector* link, cNDSStatistics& out) {
  if (link == nullptr) return false;
  cProfileEx tree(kTreeMask);
  link->GetProfileInfo(nullptr, &tree);
  // Points into the local tree, so the statistics must be copied out before returning. The root is
  // tried first, then its direct children; deeper levels are not searched, and the first match
  // wins.
  const cProfile* found = nullptr;
  if (tree.name.Compare("Ulvaris", kCompareFlags) == 0) {
    found = &tree;
  } else {
    for (const cSerObj<cProfileEx>& child : tree.profiles.list) {
      if (child && child->name.Compare("Ulvaris", kCompareFlags) == 0) {
        found = child.get();
        break;
      }
    }
  }
  if (found == nullptr || !found->statistics) return false;
  // Copied, not accumulated: this record adds counters when asked to.
  return out.Assign(found->statistics.get(), false, false) >= 0;
}

void GetApplicationProperties(CProductConnector* link, ZQPAR::Params** out) {
  RequireLink(link);
  ApplicationPropertiesInput input;
  input.productVersion = Expanded("%ProductVersion%");
  cBLStatistics statistics;
  cBLSettings settings;
  // Evaluated left to right: a product that is not alive costs no profile reads. Any one failure
  // ends the whole query.
  if (!link->IsTaskManagerAlive() || !link->GetProfileInfo(nullptr, &statistics) ||
      !link->GetProfileInfo(nullptr, &settings)) {
    Trace(g_root, 300, "CON\t[CAppSynchronizerImpl::GetApplicationProperties] failed.");
    QVR_RAISE_AGENT_ERROR(ZQSTDERR_PRODUCT_UNAVAILABLE);
  }
  link->GetComponentsToDistribute(input.components);
  input.installTime = ExpandEnvironmentNumber(L"%InstallDate%");
  input.displayName = Expanded("%ProductName%");
  // The record belongs to this function once returned, so it is destroyed even when its type is
  // not the expected one. The type test must precede the cast.
  if (cSerializable* bases = link->GetBaseInfo()) {
    if (bases->IsBasedOn(cBasesInfo::eSerId)) {
      input.hasBaseInfo = true;
      input.baseInfoTime = static_cast<long>(static_cast<cBasesInfo*>(bases)->basesDate);
    }
    g_root->RecordDestroy(bases);
  }
  cNDSStatistics nds;
  // Missing NDS statistics are only traced; the properties then go out without the base date and
  // record count.
  if (GetNdsStatistics(link, nds)) {
    input.hasNdsStatistics = true;
    input.baseDate = nds.stat1;
    input.baseRecords = static_cast<long>(nds.stat5);
  } else {
    Trace(g_root, 350, "CON\t[CAppSynchronizerImpl::GetApplicationProperties] failed to get NDS statistics.");
  }
  link->RebootRequest(input.rebootTime, input.rebootReasons);
  input.fixesText = statistics.installedFixes.m_buffer != nullptr ? statistics.installedFixes.c_str() : L"";
  cProfile encryption(1);
  // The two readers' results are ignored on purpose of the choice below: a failed read leaves 0,
  // which still takes part. If both fail, the section is present with status 0; it is absent only
  // when this profile cannot be read.
  if (link->GetProfileInfo("Encryption", &encryption)) {
    int32_t fileLevel = 0, fullDisk = 0;
    ReadEncryptionStatus(&fle_helpers::getEncryptionStatus,
                         "\"CON\"\t[CAppSynchronizerImpl::GetApplicationProperties] [FLE] Failed to get encryption "
                         "status.",
                         fileLevel);
    ReadEncryptionStatus(&fde_helpers::getEncryptionStatus,
                         "\"CON\"\t[CAppSynchronizerImpl::GetApplicationProperties] [FDE] Failed to get encryption "
                         "status.",
                         fullDisk);
    input.hasEncryption = true;
    input.encryptionStatus = ChooseEncryptionStatus(fullDisk, fileLevel, &encryption_codes::EncryptionStatusRank);
  }
  SdkPtr<ZQPAR::Params> properties;
  ZQPAR_CreateParams(properties.Receive());
  BuildApplicationProperties(input, properties.get());
  ZQParams::Trace(L"GetAppProps", L"", properties.get());
  *out = properties.Detach();
}

}  // namespace application_queries
