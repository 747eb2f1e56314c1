/*
 * Lists task ids from one reading of the product's profile tree, makes new ids from a process-wide
 * counter and picks display names. The listing makes two passes, so ordinary top-level tasks come
 * before the children of the two containers.
 */
#include "connector/tasks/task_product_calls.h"

#include <atomic>

#include "common/records/framework_binding.h"
#include "connector/product_link/product_connector.h"
#include "sdk/velda/results.h"

namespace qvr::tasks {
namespace {

constexpr uint32_t kFlagListed = 0x1;
constexpr int32_t kKindLeftOut = 5;

bool IsContainer(const cRecString& name) { return name == "Protection" || name == "Controls"; }

}  // namespace

bool ListTaskIds(CProductConnector& link, std::vector<std::wstring>& ids) {
  cProfileEx tree(0xB7);
  if (!link.QueryProfileInfo(nullptr, &tree)) return false;
  // Collected apart and swapped in at the end, so the caller's old list is replaced as a whole.
  std::vector<std::wstring> listed;
  const auto& top = tree.profiles.list;
  for (uint32_t i = 0; i < top.size(); ++i) {
    const cProfileEx* profile = top[i].get();
    if (profile == nullptr || IsContainer(profile->name)) continue;
    if (profile->notATask == 0 && (profile->flags & kFlagListed) != 0 && profile->kind != kKindLeftOut)
      listed.push_back(profile->name.c_str());
  }
  for (uint32_t i = 0; i < top.size(); ++i) {
    const cProfileEx* container = top[i].get();
    if (container == nullptr || !IsContainer(container->name)) continue;
    const auto& children = container->profiles.list;
    for (uint32_t k = 0; k < children.size(); ++k) {
      const cProfileEx* child = children[k].get();
      // Children need the listed flag alone; notATask and kind are not looked at here, unlike for
      // top-level profiles.
      if (child != nullptr && (child->flags & kFlagListed) != 0) listed.push_back(child->name.c_str());
    }
  }
  ids.swap(listed);
  return true;
}

std::wstring NewTaskId(CProductConnector&, const wchar_t* taskType) {
  static std::atomic<uint32_t> counter{0};
  wchar_t digits[16];
  // The atomic step gives concurrent callers different numbers. The remainder keeps six digits:
  // the first call gives 000001, call 999999 gives 999999 and the next gives 000000.
  const uint32_t next = (counter.fetch_add(1) + 1) % 1000000u;
  _snwprintf(digits, 16, L"%06u", next);
  digits[15] = L'\0';
  // A null type counts as empty, giving an id such as "$ty000001".
  return std::wstring(taskType != nullptr ? taskType : L"") + L"$ty" + digits;
}

std::wstring ProfileDisplayName(CProductConnector&, const cProfileBase& profile) {
  return profile.displayName.empty() ? profile.name.c_str() : profile.displayName.c_str();
}

}  // namespace qvr::tasks
