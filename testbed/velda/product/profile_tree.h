// The simulated product's profile tree: a table of profiles under one root,
// the product's ready flag, and the writes the Task Manager was asked for.
// Reads build the caller's record from the table; nothing of the tree lives
// on the framework heap between calls.
//
// The "Product" profile's settings are a cBLSettings whose ready flags have
// bit 0 set while the product is not ready.
//
// Threading: any thread; the tables are under the framework's state lock.
#pragma once

#include <string>
#include <vector>

#include "testbed/velda/product/product_control.h"

class cSerializable;

namespace velda::testbed {

// Task Manager slot 2: a null name fills a cProfileEx with the whole tree;
// a name fills a record based on cProfileBase with that profile (a cProfileEx
// with its subtree). 0x8000004C for an unknown name, 0x80000042 for a record
// that is not a profile, 0x80000041 when a profile's names or children could
// not be copied whole into the record (a framework call failed or did
// nothing): the record is then not a read of the table. A null name with a cCfgEx reads the policy
// (policy_tree.h), as a write of a cCfgEx with a null name writes it.
result_t ReadProfile(const char* name, cSerializable* record);
// Slots 3, 6 and 9; a profile added by slot 9 joins the table. A write of
// a profile or policy node tree is recorded with its shape and masks.
result_t WriteProfile(const char* name, const cSerializable* record, uint32_t flags, velda::IObject* requester);
result_t DeleteProfile(const char* name, velda::IObject* requester);
result_t AddProfile(const cSerializable* profile, uint32_t flags, velda::IObject* requester);

// A null name with a cBLStatistics or cBLSettings reads the product-wide
// record: the statistics carry the installed fixes text.
void SetInstalledFixes(const std::wstring& text);
// The profile is read with both policy masks set (first words 1 and 2), in
// its configuration and its settings record.
void SetProfilePolicyMasks(const std::wstring& name);
// The cNDSStatistics the "Ulvaris" profile carries in reads (bases date in
// stat1, records in stat5 and in the first counter); none when not
// present.
void SetNdsStatistics(bool present, uint32_t basesDate, uint32_t baseRecords);
void SetProductReady(bool ready);
void SetGnxProxyStatus(uint32_t status);
void SetProductSettingsMissing(bool missing);
void SetProfile(const ProductProfile& profile);
void SetProfileState(const std::wstring& name, uint32_t state, uint32_t lastError);
void RemoveProfile(const std::wstring& name);
std::vector<ProductProfile> Profiles();
std::vector<ProfileWrite> ProfileWrites();
void AddTaskProfiles();

}  // namespace velda::testbed
