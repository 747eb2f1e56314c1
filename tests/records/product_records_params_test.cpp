// Every product record of the settings, statistics, notification, threat,
// device and message groups converts to agent Params with exactly the names
// and value types its field table gives: one case per record type, each
// built by the product's own factory (and some given contents), converted,
// and compared level by level with what the table says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/converter.h"
#include "common/records/app_control_records.h"
#include "common/records/device_records.h"
#include "common/records/firewall_records.h"
#include "common/records/framework_services.h"
#include "common/records/hips_records.h"
#include "common/records/message_records.h"
#include "common/records/notification_records.h"
#include "common/records/product_settings_records.h"
#include "common/records/threat_records.h"
#include "common/records/vulnerability_records.h"
#include "common/records/updater_records.h"
#include "testbed/velda/control.h"
#include "tests/support/bound_framework.h"
#include "tests/support/sdk_test_util.h"

namespace qvr::test {
namespace {

// One row of the table: the record type to create and how to populate it. fill gets the record by
// its base type and casts it down itself, so the type named in the cast must be the one that serid
// creates; the compiler cannot check that pairing.
struct ParamsCase {
  const char* name;
  uint32_t serid;
  void (*fill)(cSerializable* record);  // null: the factory's default record
};

// push_back takes its element by address, so the by-value parameter gives a constant such as 0x41
// an address for the length of the call.
void AddByte(cVector<unsigned char>& bytes, unsigned char byte) { bytes.push_back(&byte); }

// A fill gives ExpectLevel more to compare than a default record: elements to count, or a held
// record to walk into. Without one, an empty ordinary vector is still expected as an array of size
// 0, while a null record pointer is expected to leave no value.
const ParamsCase kRecords[] = {
    {"cTaskStatistics", cTaskStatistics::eSerId, nullptr},
    {"cNDSPerformance", cNDSPerformance::eSerId, nullptr},
    {"cNDSStatistics", cNDSStatistics::eSerId, nullptr},
    {"cBLState", cBLState::eSerId, nullptr},
    {"cNewVersion", cNewVersion::eSerId, nullptr},
    {"cBLStatisticsBlock", cBLStatisticsBlock::eSerId, nullptr},
    {"cBLStatistics", cBLStatistics::eSerId,
     [](cSerializable* r) { static_cast<cBLStatistics*>(r)->field15.push_back()->assign(L"fix"); }},
    {"cBLReportSettings", cBLReportSettings::eSerId, nullptr},
    {"cBLSupportCustomLink", cBLSupportCustomLink::eSerId, nullptr},
    {"cBLSupportCustomizationLinks", cBLSupportCustomizationLinks::eSerId, nullptr},
    {"cBLSupportCustomization", cBLSupportCustomization::eSerId,
     [](cSerializable* r) { static_cast<cBLSupportCustomization*>(r)->field6.push_back(); }},
    {"cProxySettings", cProxySettings::eSerId, nullptr},
    {"cProxySettings_TRV", cProxySettings_TRV::eSerId, nullptr},
    {"cBLSettings", cBLSettings::eSerId,
     [](cSerializable* r) {
       // This local ends with the lambda, before the conversion reads the holder, so the record
       // must by then own an object of its own and not point here.
       cObjectPathMask held;
       static_cast<cBLSettings*>(r)->held.assign(&held);
     }},
    {"cBLNotifySettingsSet_TRV", cBLNotifySettingsSet_TRV::eSerId, nullptr},
    {"cBLNotifySettingsPerId_TRV", cBLNotifySettingsPerId_TRV::eSerId, nullptr},
    {"cBLNotifySettingsPerSeverity_TRV", cBLNotifySettingsPerSeverity_TRV::eSerId, nullptr},
    {"cBLNotifySettingsPerComponent_TRV", cBLNotifySettingsPerComponent_TRV::eSerId, nullptr},
    {"cBLNotifySettings_TRV_Preset", cBLNotifySettings_TRV_Preset::eSerId, nullptr},
    {"cBLNotifySettings_TRV", cBLNotifySettings_TRV::eSerId,
     [](cSerializable* r) {
       // The preset is appended after FillDefaults, so it comes on top of whatever the defaults
       // have put in the record.
       auto* settings = static_cast<cBLNotifySettings_TRV*>(r);
       settings->FillDefaults();
       settings->presets.push_back();
     }},
    {"cBLNotifySettings_TRH", cBLNotifySettings_TRH::eSerId,
     [](cSerializable* r) { static_cast<cBLNotifySettings_TRH*>(r)->children.push_back()->children.push_back(); }},
    {"cTaskHeader", cTaskHeader::eSerId, nullptr},
    {"cObjectInfo", cObjectInfo::eSerId, nullptr},
    {"cDetectObjectInfo", cDetectObjectInfo::eSerId, nullptr},
    {"cInfectedObjectInfo", cInfectedObjectInfo::eSerId,
     [](cSerializable* r) { AddByte(static_cast<cInfectedObjectInfo*>(r)->field32, 1); }},
    {"cQBObject", cQBObject::eSerId,
     [](cSerializable* r) {
       // As with the path mask above, the device is gone by the time the record is converted; the
       // holder has to keep its own.
       cDcDeviceInfo device;
       static_cast<cQBObject*>(r)->held.assign(&device);
     }},
    {"cObjectPathMask", cObjectPathMask::eSerId, nullptr},
    {"cScanSettings", cScanSettings::eSerId, nullptr},
    {"cProtectionSettings", cProtectionSettings::eSerId,
     [](cSerializable* r) {
       auto* settings = static_cast<cProtectionSettings*>(r);
       settings->field7.push_back();
       cSerializable* extra = nullptr;
       if (qvr::records::CreateRecord(0xF1A00, &extra) < 0) return;
       settings->field13.assign(extra);
       // The temporary goes back to the factory while field13 stays in use, so field13 must hold a
       // separate record. If the creation above fails, the fill stops early and field13 keeps its
       // initial state.
       qvr::records::DestroyRecord(extra);
     }},
    {"cDcDeviceInfo", cDcDeviceInfo::eSerId, nullptr},
    {"cDcDeviceInfoRequest", cDcDeviceInfoRequest::eSerId,
     [](cSerializable* r) {
       // One device with an id and one left at its defaults give the list two elements.
       auto* request = static_cast<cDcDeviceInfoRequest*>(r);
       request->devices.push_back()->deviceId.assign(L"USB\\1");
       request->devices.push_back();
     }},
    {"cVulnerabilityInfoIDs", cVulnerabilityInfoIDs::eSerId,
     [](cSerializable* r) { static_cast<cVulnerabilityInfoIDs*>(r)->ids.push_back()->assign(L"id"); }},
    {"cSerString", cSerString::eSerId, nullptr},
    {"cTyLastConnect", cTyLastConnect::eSerId, nullptr},
    {"cResolveThreatInfoToTextFile", cResolveThreatInfoToTextFile::eSerId, nullptr},
    {"cConnectorRecord", cConnectorRecord::eSerId,
     [](cSerializable* r) {
       auto* record = static_cast<cConnectorRecord*>(r);
       cTyLastConnect payload;
       record->payload.assign(&payload);
       AddByte(record->bytes, 0x41);
     }},
    {"cQBScanRequest", cQBScanRequest::eSerId,
     [](cSerializable* r) { static_cast<cQBScanRequest*>(r)->objects.push_back(); }},
    {"cScanObject", cScanObject::eSerId, nullptr},
    {"cMsgParams", cMsgParams::eSerId, nullptr},
    {"cGuiErrorInfo", cGuiErrorInfo::eSerId, nullptr},
    {"cLocalizedGuiErrorInfo", cLocalizedGuiErrorInfo::eSerId, nullptr},
    {"threat-statistics adapter", cThreatStatistics::eSerId, nullptr},
    {"cCompanyInfo", cCompanyInfo::eSerId, nullptr},
    {"cProductFamilyInfo", cProductFamilyInfo::eSerId, nullptr},
    {"cProductInfo", cProductInfo::eSerId, nullptr},
    {"cWuaPatchInfo", cWuaPatchInfo::eSerId,
     [](cSerializable* r) { static_cast<cWuaPatchInfo*>(r)->m_ProductInfos.push_back()->productTitle.assign(L"os"); }},
    {"cVersionRange", cVersionRange::eSerId, nullptr},
    {"cPatchInfo", cPatchInfo::eSerId, nullptr},
    {"cExploit", cExploit::eSerId, nullptr},
    {"cVulnerabilitySource", cVulnerabilitySource::eSerId,
     [](cSerializable* r) { static_cast<cVulnerabilitySource*>(r)->patches.push_back(); }},
    {"cVulnerability", cVulnerability::eSerId,
     [](cSerializable* r) {
       // What the elements contain matters little here, because ExpectLevel compares the size of
       // an array and the type of a value, not the text or number stored.
       auto* v = static_cast<cVulnerability*>(r);
       v->cveIds.push_back()->assign(L"CVE-1");
       v->exploits.push_back();
       v->protectTechnologies.push_back();
       v->recordCreationTime = 0x0123456789ABCDEFull;
     }},
    {"cVulnerabilityInfo", cVulnerabilityInfo::eSerId, nullptr},
    {"cIPv6", cIPv6::eSerId, nullptr},
    {"cIP", cIP::eSerId, [](cSerializable* r) { static_cast<cIP*>(r)->FromString("fe80::1%4"); }},
    {"cFWPort", cFWPort::eSerId, nullptr},
    {"cFWAddress", cFWAddress::eSerId,
     [](cSerializable* r) {
       auto* address = static_cast<cFWAddress*>(r);
       unsigned int v4 = 0x0A000001;
       address->ipv4List.push_back(&v4);
       address->OnStreamEvent(nullptr, 6);
     }},
    {"cFwBaseRule", cFwBaseRule::eSerId,
     [](cSerializable* r) {
       auto* rule = static_cast<cFwBaseRule*>(r);
       rule->firstPorts.push_back()->first = 80;
       rule->secondAddresses.push_back();
     }},
    {"cFwPacketRule", cFwPacketRule::eSerId,
     [](cSerializable* r) { static_cast<cFwPacketRule*>(r)->firstPorts.push_back(); }},
    {"cFwAppRule", cFwAppRule::eSerId, [](cSerializable* r) { static_cast<cFwAppRule*>(r)->rules.push_back(); }},
    {"cAHFWNetwork", cAHFWNetwork::eSerId, nullptr},
    {"cAHFWSettings", cAHFWSettings::eSerId,
     [](cSerializable* r) {
       auto* settings = static_cast<cAHFWSettings*>(r);
       settings->packetRules.push_back();
       settings->appRules.push_back();
       settings->networks.push_back();
     }},
    {"cFirewallSettings", cFirewallSettings::eSerId, nullptr},
    {"CHipsCategorizerSettings", CHipsCategorizerSettings::eSerId, nullptr},
    {"CHipsRuleItem", CHipsRuleItem::eSerId, nullptr},
    {"cResource", cResource::eSerId,
     [](cSerializable* r) { static_cast<cResource*>(r)->children.push_back()->children.push_back(); }},
    {"cApplicationChainGroup", cApplicationChainGroup::eSerId, nullptr},
    {"cApplication", cApplication::eSerId,
     [](cSerializable* r) {
       auto* application = static_cast<cApplication*>(r);
       application->children.push_back();
       application->chainGroups.push_back();
     }},
    {"CHipsSettings", CHipsSettings::eSerId,
     [](cSerializable* r) {
       // resources is a member by value, so a child can be added to it with no record to assign
       // first.
       auto* settings = static_cast<CHipsSettings*>(r);
       settings->field7.push_back();
       settings->resources.children.push_back();
     }},
    {"cEntAppRule", cEntAppRule::eSerId,
     [](cSerializable* r) { static_cast<cEntAppRule*>(r)->field5.push_back()->assign(L"a"); }},
    {"cEntAppControlSettings", cEntAppControlSettings::eSerId,
     [](cSerializable* r) { static_cast<cEntAppControlSettings*>(r)->rules.push_back(); }},
    {"cEntAppControlCriterionFileVersion", cEntAppControlCriterionFileVersion::eSerId, nullptr},
    {"cEntAppControlCriterionFileInfo", cEntAppControlCriterionFileInfo::eSerId, nullptr},
    {"cEntAppControlCriterion", cEntAppControlCriterion::eSerId, nullptr},
    {"cEntAppCustomCategory", cEntAppCustomCategory::eSerId,
     [](cSerializable* r) { static_cast<cEntAppCustomCategory*>(r)->criteria.push_back(); }},
    {"cEntAppControlPolicySettings", cEntAppControlPolicySettings::eSerId,
     [](cSerializable* r) {
       auto* policy = static_cast<cEntAppControlPolicySettings*>(r);
       policy->customCategories.push_back()->criteria.push_back();
       policy->rules.push_back();
       // For a record held by pointer, ExpectLevel takes the table from the object's own serid and
       // not from the field's type, so a port record can serve as the content here.
       cFWPort held;
       policy->controllerSettings.assign(&held);
     }},
    {"cUpdaterSource", cUpdaterSource::eSerId, nullptr},
    {"cUpdaterSettings", cUpdaterSettings::eSerId,
     [](cSerializable* r) { static_cast<cUpdaterSettings*>(r)->sources.push_back(); }},
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of ParamsCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const ParamsCase& c, std::ostream* os) { *os << c.name; }

// Raw view of a vector field, laid over the record at the offset its table gives, so that the same
// code can read vectors of different element types. The members must keep the order and widths of
// the real vector's layout. used counts bytes, not elements, which is why ExpectLevel divides it
// by an element size.
struct VectorChunk {
  const char* data;
  uint32_t used;
  uint32_t allocated;
};

// Binds the framework for one case and checks that the case gives back the heap blocks it took.
// The static helpers walk a record and its Params side by side: ExpectRecord handles a whole
// record, ExpectLevel one table, and they call each other for nested records.
class ProductRecordsParamsTest : public ::testing::TestWithParam<ParamsCase> {
 protected:
  // Runs after bound_ is constructed, so blocks taken by the binding itself are already in the
  // baseline.
  void SetUp() override {
    control_ = VdTestControl();
    blocks_ = control_->LiveHeapBlocks();
  }
  // bound_ is still alive at this point, so a changed count comes from the test body and not from
  // unbinding.
  void TearDown() override { EXPECT_EQ(blocks_, control_->LiveHeapBlocks()); }

  // Checks one level of a record written into context against the record's
  // table, and appends the names it expects there.
  static void ExpectLevel(ZQParams& context, cSerializable* record, uint32_t serid, const std::string& where,
                          std::vector<std::string>& names) {
    // A fatal assertion leaves only this call. The callers go on, so one bad nested record does
    // not keep its siblings from being compared.
    const cSerDescriptor* descriptor = nullptr;
    ASSERT_GE(qvr::records::FindDescriptor(serid, &descriptor), 0) << where;
    ASSERT_NE(nullptr, descriptor) << where;
    // The field table carries no count; it ends at the entry for which IsEnd is true.
    for (const cSerFieldDesc* entry = descriptor->fields; !entry->IsEnd(); ++entry) {
      // The converter itself is asked whether the field applies to this record, so a conditional
      // field that is left out is expected to be absent and is not reported as missing.
      const bool written = context.IsFieldSerializable(record, *entry);
      char* at = reinterpret_cast<char*>(record) + entry->offset;
      if ((entry->flags & kSerFlagBase) != 0) {
        // A base level is flattened: its fields share the Params of the derived record, add no
        // step to the path, and their names land in the list where the base entry stands. The
        // entry's type is the serid of the base table.
        ExpectLevel(context, reinterpret_cast<cSerializable*>(at), entry->type, where, names);
        continue;
      }
      if (!entry->HasName()) continue;
      const std::string path = where + "." + entry->name;
      // Widens the name one char at a time, which is enough for plain ASCII names.
      const std::wstring wide(entry->name, entry->name + std::strlen(entry->name));
      Ref<ZQPAR::Value> value;
      const bool present = context.Params()->GetValueNoThrow(wide.c_str(), value.out());
      long expected = 0;  // absent
      cSerializable* nested = nullptr;
      uint32_t nestedSerid = 0;
      uint32_t elements = 0;
      if (!written) {
        expected = 0;
      } else if ((entry->flags & kSerFlagVector) != 0) {
        const VectorChunk& chunk = *reinterpret_cast<const VectorChunk*>(at);
        // A stream vector becomes one binary value and leaves nothing when empty, whereas other
        // vectors give an array even with no elements.
        if ((entry->flags & kSerFlagStreamVector) != 0) {
          expected = chunk.used != 0 ? ZQPAR::BINARY_T : 0;
        } else {
          expected = ZQPAR::ARRAY_T;
          const uint32_t size = qvr::records::SimpleTypeSize(entry->type);  // a record's declared size too
          // Pointer elements are counted as 4 bytes each, so 12 used bytes mean 3 elements; other
          // elements go by their declared size.
          elements = (entry->flags & kSerFlagPointer) != 0 ? chunk.used / 4 : chunk.used / size;
        }
      } else if (entry->type <= kSerTypeMaxSimple) {
        expected = static_cast<long>(ZQParams::VdType2WnaType(entry->type));
      } else if ((entry->flags & kSerFlagPointer) != 0) {
        // A null pointer leaves no value. A held object is asked for its own serid, since it may
        // be of another type than the field declares.
        nested = *reinterpret_cast<cSerializable**>(at);
        expected = nested != nullptr ? ZQPAR::PARAMS_T : 0;
        if (nested != nullptr) nestedSerid = nested->GetSerId();
      } else {
        // An embedded record has exactly the declared type and cannot be null, so its table
        // follows from the entry alone.
        nested = reinterpret_cast<cSerializable*>(at);
        nestedSerid = entry->type;
        expected = ZQPAR::PARAMS_T;
      }
      // Fields that do not apply, null pointers and empty stream vectors meet here: a value found
      // under such a name is an error.
      if (expected == 0) {
        EXPECT_FALSE(present) << path;
        continue;
      }
      // Added before the presence check can end this level, so a missing value also shows up in
      // the comparison of names.
      names.push_back(entry->name);
      ASSERT_TRUE(present) << path;
      EXPECT_EQ(expected, value->GetType()) << path;
      if (expected == ZQPAR::ARRAY_T) {
        EXPECT_EQ(elements, static_cast<ZQPAR::ArrayValue*>(value.get())->GetSize()) << path;
      }
      if (expected == ZQPAR::PARAMS_T) {
        // The sub-context joins the nested Params to the nested record and the parent context, so
        // the next level can ask it about its fields just as this level does.
        ZQParams sub(static_cast<ZQPAR::ParamsValue*>(value.get())->GetValue(), nested, context);
        ExpectRecord(sub, nested, nestedSerid, (entry->flags & kSerFlagPointer) != 0, path);
      }
    }
  }

  // A record's whole Params: its levels' names in table order, after
  // "unique_id" for a record held by pointer.
  static void ExpectRecord(ZQParams& context, cSerializable* record, uint32_t serid, bool held,
                           const std::string& where) {
    const cSerDescriptor* descriptor = nullptr;
    ASSERT_GE(qvr::records::FindDescriptor(serid, &descriptor), 0) << where;
    // The size in the table must agree with what the record reports. A mismatch is noted, but the
    // walk still goes on.
    EXPECT_EQ(descriptor->size, record->GetSize()) << where;
    std::vector<std::string> expected;
    if (held) expected.push_back("unique_id");
    ExpectLevel(context, record, serid, where, expected);
    std::vector<std::string> names;
    context.GetValueNames(names);
    // Compares the complete lists in order, which catches what the field loop cannot: a value that
    // no table entry names, and names written in a different order.
    EXPECT_EQ(expected, names) << where;
  }

  qvr::test::BoundFramework bound_;
  velda::testbed::Control* control_ = nullptr;
  size_t blocks_ = 0;
};

TEST_P(ProductRecordsParamsTest, ConvertsWithTheNamesAndTypesOfItsTable) {
  const ParamsCase& c = GetParam();
  cSerializable* record = nullptr;
  ASSERT_EQ(0, qvr::records::CreateRecord(c.serid, &record)) << c.name;
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(c.serid, record->GetSerId()) << c.name;
  if (c.fill != nullptr) c.fill(record);
  {
    // The enclosing scope ends the context and releases the Params before the record is destroyed,
    // and so before TearDown counts the heap blocks.
    Ref<ZQPAR::Params> params;
    ZQPAR_CreateParams(params.out());
    ZQParams context(params.get(), 0);
    EXPECT_EQ(0, context.Serialize(record)) << c.name;
    ExpectRecord(context, record, c.serid, false, c.name);
  }
  qvr::records::DestroyRecord(record);
}

INSTANTIATE_TEST_SUITE_P(EveryRecord, ProductRecordsParamsTest, ::testing::ValuesIn(kRecords),
                         [](const ::testing::TestParamInfo<ParamsCase>& info) {
                           // GoogleTest allows only letters, digits and underscores in a parameter
                           // name, so other characters are dropped, and underscores with them:
                           // "threat-statistics adapter" becomes threatstatisticsadapter. Two rows
                           // whose names differ only in such characters would collide.
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             // isalnum is undefined for negative values, hence the cast of a char
                             // that may be signed.
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

}  // namespace
}  // namespace qvr::test
