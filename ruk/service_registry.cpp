#include "ruk/service_registry.h"

#include "ruk/handle_exception.h"

namespace ruk {

ServiceRegistry::~ServiceRegistry() {
  vector_t<Entry> entries;
  {
    detail::CriticalSectionGuard guard(m_lock);
    entries.swap(m_entries);
  }
  // entries releases its objects here, outside the lock.
}

ServiceRegistry::Entry* ServiceRegistry::LowerBound(iid_t iid, std::uint32_t sid) noexcept {
  Entry* first = m_entries.begin();
  std::uint32_t count = m_entries.size();
  while (count > 0) {
    const std::uint32_t half = count / 2;
    Entry* middle = first + half;
    if (middle->iid < iid || (middle->iid == iid && middle->sid < sid)) {
      first = middle + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  return first;
}

result_t ServiceRegistry::GetService(iid_t iid, std::uint32_t sid, void** out) {
  return detail::ResultBarrier(nullptr, nullptr, [&]() -> result_t {
    if (sid == 0 && (iid == IServiceRegistry::IID || iid == IServiceLocator::IID))
      return static_cast<IServiceRegistry*>(this)->QueryInterface(iid, out);
    detail::CriticalSectionGuard guard(m_lock);
    // With service id 0 the first entry of the interface has the smallest
    // service id.
    Entry* entry = LowerBound(iid, sid);
    if (entry == m_entries.end() || entry->iid != iid || (sid != 0 && entry->sid != sid)) return eNoInterface;
    return entry->object->QueryInterface(iid, out);
  });
}

result_t ServiceRegistry::Register(std::uint32_t sid, const iid_t* iids, std::uint32_t iidCount, IObject* object) {
  vector_t<Entry> undone;
  return detail::ResultBarrier(nullptr, nullptr, [&]() -> result_t {
    // Room to take back every entry this registration may add.
    undone.reserve(iidCount);
    detail::CriticalSectionGuard guard(m_lock);
    try {
      return RegisterLocked(sid, iids, iidCount, object);
    } catch (...) {
      // A registration is whole or absent: take back the entries already
      // added (released after the lock, with undone).
      RemoveLocked(sid, undone);
      throw;
    }
  });
}

result_t ServiceRegistry::RegisterLocked(std::uint32_t sid, const iid_t* iids, std::uint32_t iidCount,
                                         IObject* object) {
  for (const Entry& entry : m_entries) {
    if (entry.sid == sid) return eAlreadyDone;
  }
  for (std::uint32_t i = 0; i < iidCount; ++i) {
    Entry* position = LowerBound(iids[i], sid);
    m_entries.insert(position, Entry{iids[i], sid, objptr_t<IObject>(object)});
  }
  return sOk;
}

void ServiceRegistry::RemoveLocked(std::uint32_t sid, vector_t<Entry>& removed) noexcept {
  Entry* kept = m_entries.begin();
  for (Entry* entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
    if (entry->sid == sid) {
      // removed has room for every entry of the service id (reserved by the
      // caller), so this never allocates.
      removed.push_back(std::move(*entry));
    } else {
      if (kept != entry) *kept = std::move(*entry);
      ++kept;
    }
  }
  m_entries.erase(kept, m_entries.end());
}

result_t ServiceRegistry::Unregister(std::uint32_t sid) {
  vector_t<Entry> removed;
  return detail::ResultBarrier(nullptr, nullptr, [&]() -> result_t {
    removed.reserve(16);
    {
      detail::CriticalSectionGuard guard(m_lock);
      std::uint32_t matching = 0;
      for (const Entry& entry : m_entries) {
        if (entry.sid == sid) ++matching;
      }
      if (matching > removed.capacity()) removed.reserve(matching);
      RemoveLocked(sid, removed);
    }
    // The removed entries release their objects with removed, after the lock.
    return removed.empty() ? sFalse : sOk;
  });
}

}  // namespace ruk
