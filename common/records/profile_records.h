// The product's profile tree and configuration records: cCfg (one task's or
// profile's configuration), cCfgEx (a node of the policy tree), cProfileBase,
// cProfile and cProfileEx (a node of the profile tree, with its child list
// cProfileExList). Fields are in the product's order and widths; fields the
// connector does not use by itself are carried under positional names.
//
// A content mask chooses which parts of a profile the product fills; its
// bits 0x100 and 0x200 are also kept in a profile's own mask.
//
// Records are plain values owned by one thread at a time. Destroying a
// cProfileEx destroys its subtree; destroying a cCfgEx its child nodes.
#pragma once

#include <cstdint>
#include <type_traits>

#include "common/records/rec_string.h"
#include "common/records/rec_vector.h"
#include "common/records/ser_obj.h"
#include "common/records/serializable.h"
#include "common/records/task_records.h"

// The content mask of a configuration made without one.
constexpr uint32_t kDefaultContentMask = 0x97;

class cCfg : public cPolicySettings {
  SER_RECORD(cCfg, 0x160A00, cPolicySettings, cPolicySettings);
  explicit cCfg(uint32_t mask = kDefaultContentMask) : contentMask(mask) {}
  cCfg(const cCfg&) = default;
  // Takes the source's strings, vectors and held records; the source is
  // left empty. A vector of nodes grows this way without allocating.
  cCfg(cCfg&&) noexcept = default;
  cCfg& operator=(const cCfg&) = default;
  ~cCfg() { cCfg::Clear(); }
  // Fields 4 and 5 to 0, the settings record destroyed.
  void Clear() override;

  uint32_t contentMask;
  uint32_t field4 = 0;
  uint32_t field5 = 0;
  uint32_t field6 = 0;
  uint32_t field7 = 1;
  cSerObj<> settings;  // a record based on cTaskSettings
  cTaskSchedule schedule;
  cTaskRunAs runAs;
  cTaskSleepingMode sleepingMode;
  cTYUnsupportedFields unsupportedFields;
};
SER_SIZE(cCfg, 288);

// Assigned from another type by the cCfg rule, whether exact-only was asked
// or not.
class cCfgEx : public cCfg {
  SER_RECORD_THEN_BASE(cCfgEx, 0x160B00, cCfg);
  explicit cCfgEx(uint32_t mask = kDefaultContentMask) : cCfg(mask) {}
  cCfgEx(const cCfgEx&) = default;
  cCfgEx(cCfgEx&&) noexcept = default;
  // Member by member, the child nodes last: the source may be one of this
  // node's own descendants, which the children's copy releases only after it
  // has copied them.
  cCfgEx& operator=(const cCfgEx&) = default;
  ~cCfgEx() { cCfgEx::Clear(); }
  // The cCfg Clear, both strings emptied, every child node destroyed.
  void Clear() override;

  cRecString type;
  cRecString name;
  cVector<cCfgEx> children;
};
SER_SIZE(cCfgEx, 324);
static_assert(std::is_nothrow_move_constructible_v<cCfg> && std::is_nothrow_move_constructible_v<cCfgEx>,
              "nodes move in the children vector without allocating");

class cProfileBase : public cSerializable {
  SER_RECORD(cProfileBase, 0x160C00, cSerializable);
  cProfileBase() = default;
  cProfileBase(const cProfileBase&) = default;
  cProfileBase& operator=(const cProfileBase&) = default;
  ~cProfileBase() { cProfileBase::Clear(); }
  // The three strings emptied, the state 0.
  void Clear() override;

  int32_t field1 = -1;
  cRecString type;
  cRecString name;
  cRecString displayName;
  int32_t kind = -1;           // 5: left out of the task section list
  uint32_t noSchedule = 0;     // non-zero: no schedule of its own
  uint32_t notATask = 0;       // non-zero: not an ordinary task
  uint32_t flags = 0;          // 0x1, 0x2 hidden, 0x4 not deletable, 0x10 group
  uint32_t lastError = 0;      // a framework result
  uint32_t state = 0;
  uint32_t field11 = 0;
};
SER_SIZE(cProfileBase, 76);

class cProfile : public cProfileBase {
  SER_RECORD(cProfile, 0x160D00, cProfileBase, cProfileBase);
  explicit cProfile(uint32_t mask = kDefaultContentMask);
  cProfile(const cProfile&) = default;
  cProfile& operator=(const cProfile&) = default;
  ~cProfile() { cProfile::Clear(); }
  void Clear() override;
  // A question about the profile that the connector's profiles answer no.
  virtual bool Check() const;  // 12

  uint32_t profileMask;
  cCfg cfg;
  cSerObj<> statistics;
  cRecString field15;
  uint32_t field16 = 0;
  uint32_t field17 = 0;
  uint32_t field18 = 1;
  uint32_t field19 = 0;
  uint32_t creationDate = 0;  // seconds since 1970
  uint32_t field21 = 0;
  uint32_t field22 = 0;
  cRecString field23;
};
SER_SIZE(cProfile, 424);

class cProfileEx;

class cProfileExList : public cSerializable {
  SER_RECORD(cProfileExList, 0x161000, cSerializable);
  cProfileExList() = default;
  cProfileExList(const cProfileExList&) = default;
  cProfileExList& operator=(const cProfileExList&) = default;
  ~cProfileExList() { cProfileExList::Clear(); }
  // Every child destroyed through the framework, the list freed.
  void Clear() override;

  cVector<cSerObj<cProfileEx>> list;
};
SER_SIZE(cProfileExList, 20);

class cProfileEx : public cProfile {
  SER_RECORD(cProfileEx, 0x160E00, cProfile, cProfile, cProfileBase);
  explicit cProfileEx(uint32_t mask = kDefaultContentMask) : cProfile(mask) {}
  cProfileEx(const cProfileEx& source);
  // The profile level and the reports copied; the children rebuilt as new
  // records of this record's serid that inherit its masks (Algorithms of the
  // profile tree). Assigning a tree to itself leaves it as it is; a subtree
  // of its own may be assigned to it.
  cProfileEx& operator=(const cProfileEx& source);
  ~cProfileEx() { cProfileEx::Clear(); }
  void Clear() override;
  // True when this profile or one of its direct children answers Check.
  virtual bool CheckTree() const;  // 13

  cProfileExList profiles;
  cVector<cTaskReportDsc> reports;
};
SER_SIZE(cProfileEx, 456);
