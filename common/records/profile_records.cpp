/*
 * Resets profile records level by level and copies whole profile trees. A derived Clear runs its
 * base's Clear before its own fields. Assigning a tree copies the node first, then builds the
 * children in a separate list, giving each this node's masks before its source is assigned, and
 * swaps the finished list in.
 */
#include "common/records/profile_records.h"

#include <utility>

using namespace qvr::records;

// The content mask is deliberately absent here: it survives a clear.
void cCfg::Clear() {
  field4 = 0;
  field5 = 0;
  settings.Clear();
}

void cCfgEx::Clear() {
  cCfg::Clear();
  type.clear();
  name.clear();
  children.clear();
}

void cProfileBase::Clear() {
  type.clear();
  name.clear();
  displayName.clear();
  state = 0;
}

// A mask of 0x1300 gives profileMask 0x300, while cfg.contentMask keeps all of 0x1300.
cProfile::cProfile(uint32_t mask) : profileMask(mask & 0x300), cfg(kDefaultContentMask) { cfg.contentMask = mask; }

void cProfile::Clear() {
  cProfileBase::Clear();
  cfg.Clear();
  statistics.Clear();
  field16 = 0;
  field17 = 0;
  field18 = 1;
  creationDate = 0;
  field21 = 0;
  field22 = 0;
  notATask = 0;
  flags = 0;
}

bool cProfile::Check() const { return false; }

void cProfileExList::Clear() { list.clear(); }

cProfileEx::cProfileEx(const cProfileEx& source) : cProfile(source.cfg.contentMask) { *this = source; }

cProfileEx& cProfileEx::operator=(const cProfileEx& source) {
  // A tree assigned to itself would destroy the very children it copies.
  if (this == &source) return *this;
  static_cast<cProfile&>(*this) = source;
  reports = source.reports;
  // The source may lie inside this tree's own children: the new children are
  // built before the old ones are destroyed, which the swap below leaves to
  // the local list.
  cProfileExList built;
  // Read after the base assignment above, so it reflects this node's state after the copy. Masks
  // 0x1000 and 0x200 combine to 0x1200, of which a child's profileMask takes 0x200.
  const uint32_t inherited = cfg.contentMask | profileMask;
  for (const cSerObj<cProfileEx>& from : source.profiles.list) {
    cSerObj<cProfileEx>* holder = built.list.push_back();
    if (holder == nullptr) continue;
    cSerializable* created = nullptr;
    if (CreateRecord(GetSerId(), &created) < 0 || created == nullptr) {
      // The holder already counts as a list element, so it is destroyed and its bytes taken off
      // m_used; otherwise an empty holder would stay in the list.
      holder->~cSerObj<cProfileEx>();
      built.list.m_used -= sizeof(cSerObj<cProfileEx>);
      continue;
    }
    holder->m_ptr = static_cast<cProfileEx*>(created);
    holder->m_ptr->profileMask = inherited & 0x300;
    holder->m_ptr->cfg.contentMask = inherited;
    // A null source child, or one of another type, still leaves a new child here, holding its
    // defaults and the inherited masks.
    if (from.get() != nullptr && from->IsBasedOn(cProfileEx::eSerId)) holder->m_ptr->Assign(from.get(), false, false);
  }
  std::swap(profiles.list.m_data, built.list.m_data);
  std::swap(profiles.list.m_used, built.list.m_used);
  std::swap(profiles.list.m_allocated, built.list.m_allocated);
  return *this;
}

void cProfileEx::Clear() {
  cProfile::Clear();
  profiles.Clear();
  reports.clear();
}

bool cProfileEx::CheckTree() const {
  if (Check()) return true;
  for (const cSerObj<cProfileEx>& child : profiles.list) {
    if (child.get() != nullptr && child->Check()) return true;
  }
  return false;
}
