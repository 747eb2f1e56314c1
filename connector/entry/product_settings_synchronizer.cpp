#include "connector/entry/product_settings_synchronizer.h"

#include <algorithm>
#include <cwchar>

#include "common/barriers.h"
#include "common/converter.h"
#include "common/records/framework_binding.h"
#include "common/records/profile_records.h"
#include "common/reference_address.h"
#include "common/sdk_text_helpers.h"
#include "connector/product_link/product_connector.h"
#include "connector/product_link/profile_tree_helpers.h"

namespace {

// The field mask of the profile records the sections are read into.
constexpr uint32_t kSectionMask = 0xB7;
// Set in every profile of a written tree: the product is to take the
// settings record.
constexpr uint32_t kWrittenSettingsBit = 0x20;
constexpr uint32_t kApplyFlags = 0x1000000;

const wchar_t* const kFixedSections[] = {L"Product", L"Protection", L"Ulvaris", L"ProcMon", L"TrafficMonitor"};

bool SameName(const wchar_t* a, const wchar_t* b) { return std::wcscmp(a, b) == 0; }

}  // namespace

bool CProductSettingsSynchronizerImpl::QueryInterface(const char* name, void** ppObject) {
  return QueryInterfaceByName(name, ppObject, {{"ZQSTD::ZQBaseQI", this}, {"ZQCONN::SettingsSynchronizer", this}});
}

void CProductSettingsSynchronizerImpl::AddUnknownSection(const wchar_t* section) {
  if (std::find(m_unknownSections.begin(), m_unknownSections.end(), section) != m_unknownSections.end()) return;
  // The agent chooses the names: the list it reads back stays bounded.
  if (m_unknownSections.size() >= kMaxUnknownSections) {
    if (!m_unknownSectionsFull)
      Trace(g_root, 300, "CON\tProduct::PutSection. %u unknown sections are listed: %S and later names are not",
            static_cast<unsigned>(kMaxUnknownSections), section);
    m_unknownSectionsFull = true;
    return;
  }
  m_unknownSections.emplace_back(section);
}

void CProductSettingsSynchronizerImpl::GetSectionsList(ZQSTD::TYWSTRARR& sections) {
  qvr::barriers::RaiseToAgent([&] {
    if (qvr::ReferenceAddress(sections) == nullptr) QVR_RAISE_INVALID_ARGUMENT("sections");
    // The fixed names and the remembered ones: nothing of the product link
    // is needed, so the list answers before integration starts. Remembered
    // names are not checked against the fixed five.
    std::vector<std::wstring> names(std::begin(kFixedSections), std::end(kFixedSections));
    names.insert(names.end(), m_unknownSections.begin(), m_unknownSections.end());
    WStringVectorToSdkArray(names, sections);
    Trace(g_root, 400, "CON\tProduct::GetSectionsList. sections: %d (%S)", static_cast<int>(sections.count),
          JoinStringArray(sections).c_str());
  });
}

void CProductSettingsSynchronizerImpl::GetSection(const wchar_t* section, long, ZQPAR::Params** params) {
  qvr::barriers::RaiseToAgent([&] {
    if (section == nullptr) QVR_RAISE_INVALID_ARGUMENT("section");
    if (params == nullptr) QVR_RAISE_INVALID_ARGUMENT("params");
    Trace(g_root, 400, "CON\tProduct::GetSection. %S", section);
    if (IsProfileWithIssues(section)) {
      Trace(g_root, 400, "CON\tProduct::GetSection: Profile with issues detected");
      if (ZQPAR::Params* cached = m_paramsCache.Find(section)) {
        Trace(g_root, 400, "CON\tProduct::GetSection: Using cache");
        cached->Clone(params);
        return;
      }
      Trace(g_root, 400, "CON\tProduct::GetSection: Cache not found");
    }
    const auto linkHold = RequireProductLink();
    cProfile profile(kSectionMask);
    if (!m_pConnector->QueryProfileInfo(ConverterW2A(section).c_str(), &profile)) return;
    SdkPtr<ZQPAR::Params> content;
    ZQPAR_CreateParams(content.Receive());
    ZQParams context(content.get(), 0, m_pConnector);
    // A conversion that stops part way would hand the agent a section with
    // settings missing, which it cannot tell from the product's own.
    const int32_t converted = context.Serialize(&profile, kSerIdBase);
    if (converted < 0) {
      Trace(g_root, 300, "CON\t[CProductSettingsSynchronizerImpl::GetSection] failed. Section: %S, Error = %terr",
            section, converted);
      QVR_RAISE_AGENT_ERROR(ZQSTDERR_OPERATION_FAILED);
    }
    ZQParams::Trace(section, L"get_section", content.get());
    *params = content.Detach();
  });
}

void CProductSettingsSynchronizerImpl::PutSection(const wchar_t* section, ZQPAR::Params* params,
                                                  ZQPAR::Params** unused) {
  qvr::barriers::RaiseToAgent([&] {
    if (section == nullptr) QVR_RAISE_INVALID_ARGUMENT("section");
    if (params == nullptr) QVR_RAISE_INVALID_ARGUMENT("params");
    if (unused == nullptr) QVR_RAISE_INVALID_ARGUMENT("unused");
    Trace(g_root, 400, "CON\tProduct::PutSection. %S", section);
    ZQParams::Trace(section, L"put_section", params);
    if (SameName(section, L"Hips")) {
      Trace(g_root, 400, "CON\tProduct::PutSection. %S was temporary skipped", section);
      return;
    }
    const auto linkHold = RequireProductLink();
    // Taken before the conversion consumes the input: the cache answers
    // later reads with what the agent wrote, not with what no field took.
    SdkPtr<ZQPAR::Params> kept;
    if (IsProfileWithIssues(section)) params->Clone(kept.Receive());
    cProfile profile(kSectionMask);
    if (!m_pConnector->QueryProfileInfo(ConverterW2A(section).c_str(), &profile)) {
      AddUnknownSection(section);
    } else {
      ZQParams reading(params, ZQParams::kFlagConsume, m_pConnector);
      cSerializable* record = &profile;
      reading.Deserialize(&record, kSerIdBase);
      ClearProfileTreePolicyMasks(profile);
      UpdateProfileTreeFlags(profile, kWrittenSettingsBit, 0);
      const velda::result_t r = m_pConnector->ApplyProfileSettings(&profile, kApplyFlags);
      if (velda::Failed(r)) {
        Trace(g_root, 300, "CON\t[CProductSettingsSynchronizerImpl::PutSection] failed. Section: %S, Error = %terr",
              section, r);
        QVR_RAISE_AGENT_ERROR(ZQSTDERR_SECTION_WRITE_FAILED);
      }
      ZQParams pruning(params, 0);
      pruning.RemoveEmptySubParams();
    }
    // Made aside: the out-value and the cache change only once both clones
    // exist.
    SdkPtr<ZQPAR::Params> left;
    params->Clone(left.Receive());
    if (IsProfileWithIssues(section)) {
      Trace(g_root, 400, "CON\tProduct::PutSection: Profile with issues detected. Cloning...");
      m_paramsCache.Store("Product::PutSection", section, kept.get());
    }
    *unused = left.Detach();
  });
}

bool CProductSettingsSynchronizerImpl::DeleteSection(const wchar_t* section) {
  return qvr::barriers::RaiseToAgent([&] {
    // The product keeps its sections: deleting one is answered as done.
    Trace(g_root, 400, "CON\tProduct::DeleteSection. %S", section != nullptr ? section : L"");
    return true;
  });
}
