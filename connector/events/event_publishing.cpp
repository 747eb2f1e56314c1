/*
 * Decides how a product event looks to the agent: whether it is sent, under which type name, with
 * which severity and at what time. The functions share nothing but constant tables and can be
 * called in any order.
 */
#include "connector/events/event_publishing.h"

#include <cwchar>

namespace {

struct EventTypeName {
  int id;
  const wchar_t* name;
};

const EventTypeName kEventTypes[] = {
    {302, L"GNRL_EV_VIRUS_FOUND"},
    {304, L"GNRL_EV_SUSPICIOUS_OBJECT_FOUND"},
    {306, L"GNRL_EV_OBJECT_CURED"},
    {307, L"GNRL_EV_OBJECT_DELETED"},
    {309, L"GNRL_EV_OBJECT_QUARANTINED"},
    {312, L"GNRL_EV_OBJECT_NOTCURED"},
    {322, L"GNRL_EV_PASSWD_ARCHIVE_FOUND"},
    {331, L"GNRL_EV_OBJECT_BLOCKED"},
    {651, L"GNRL_EV_ATTACK_DETECTED"},
    {701, L"GNRL_EV_APPLICATION_LAUNCHED"},
    {702, L"GNRL_EV_APPLICATION_LAUNCH_DENIED"},
    {703, L"GNRL_EV_APP_LAUNCH_TESTED_DENIED"},
    {704, L"GNRL_EV_APP_LAUNCH_TESTED_ALLOW"},
    {706, L"GNRL_EV_AC_USER_REQUEST"},
    {752, L"GNRL_EV_WEB_URL_BLOCKED"},
    {753, L"GNRL_EV_WEB_URL_WARNING"},
    {755, L"GNRL_EV_WC_USER_REQUEST"},
    {804, L"GNRL_EV_DC_USER_REQUEST"},
    {805, L"GNRL_EV_DEVCTRL_DEV_PLUGGED"},
    {806, L"GNRL_EV_DEVCTRL_DEV_UNPLUGGED"},
    {807, L"GNRL_EV_DEVCTRL_DEV_PLUG_DENIED"},
    {912, L"GNRL_EV_ENCRYPTION_ERROR"},
    {940, L"GNRL_EV_ENCRYPTION_DATAACCESS_VIOLATION"},
};

const int kNeverPublished[] = {0,   301, 315, 318, 319, 330, 456, 751, 903, 905, 910,
                               911, 913, 914, 950, 952, 1013};

// The time from 0001-01-01 to 1970-01-01 in 10-ns units, and the units of a
// second and of a millisecond.
constexpr uint64_t kUnixEpochInEventTime = 6213559680000000000ull;
// One unit is 10 ns, so 100,000,000 of them make a second and 100,000 a millisecond.
constexpr uint64_t kUnitsPerSecond = 100000000ull;
constexpr uint64_t kUnitsPerMillisecond = 100000ull;

}  // namespace

std::wstring EventIdToEventType(int eventId) {
  for (const EventTypeName& type : kEventTypes) {
    if (type.id == eventId) return type.name;
  }
  // An id without a name becomes eight hexadecimal digits, which fit the buffer: 999 gives
  // "000003e7".
  wchar_t text[16];
  _snwprintf(text, 15, L"%08x", static_cast<unsigned>(eventId));
  text[15] = L'\0';
  return text;
}

bool IsPublishableEvent(int eventId) {
  for (int id : kNeverPublished) {
    if (id == eventId) return false;
  }
  // The three ranges include both ends; 1305 and 1306 lie between two of them and are published.
  // An id that no rule lists is published too.
  if (eventId >= 1001 && eventId <= 1010) return false;
  if (eventId >= 1301 && eventId <= 1304) return false;
  if (eventId >= 1307 && eventId <= 1309) return false;
  return true;
}

long EventSeverityToAgent(uint32_t severity) {
  switch (severity) {
    case 1:
      return 4;
    case 2:
      return 3;
    case 3:
      return 2;
    // The scale is reversed, 1 being the highest for the product and 4 for the agent; 0 and values
    // above 3 fall to the lowest.
    default:
      return 1;
  }
}

ZQCONN::TimePair EventTimeToAgentTime(uint64_t eventTime) {
  // Unsigned on purpose: a time before 1970 wraps to a huge count and is
  // sent as the out-of-range value, like a time from 2038 on.
  const uint64_t seconds = (eventTime - kUnixEpochInEventTime) / kUnitsPerSecond;
  ZQCONN::TimePair time;
  time.sec = seconds > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<int32_t>(seconds);
  // The epoch offset is a whole number of seconds, so the remainder can be taken from the raw
  // time: 150,000,000 units after 1970 began gives sec 1 and msec 500.
  time.msec = static_cast<int32_t>((eventTime % kUnitsPerSecond) / kUnitsPerMillisecond);
  return time;
}
