/*
 * Builds the records that describe quarantined objects, from a threat description or from a local
 * file, and computes their 64-bit ids. A threat is loaded by its list item id, converted into a
 * fresh record and only then moved over the caller's, so a failure midway changes nothing there. A
 * local file's record goes the other way: its name and discriminator are put back into a
 * description, so that its id comes from the same computation as a threat's.
 */
#include "connector/packers/qb_object.h"

#include <new>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/records/framework_services.h"
#include "common/remote_helpers.h"
#include "common/time_conversions.h"
#include "connector/list_sources/threat_helpers.h"
#include "connector/packers/md5_digest.h"
#include "connector/packers/packer_file_helpers.h"
#include "sdk/velda/results.h"

namespace {

constexpr uint32_t kStatusWebBlocked = 41;
constexpr uint32_t kStatusTreatedWeb = 4;
constexpr uint32_t kStatusKeepsFlag = 9;
constexpr uint32_t kStatusFlagged = 5;
constexpr uint32_t kFileObjectType = 30;
constexpr uint32_t kFileObjectStatus = 29;

constexpr char kSourceUnit[] = "send2zq_packer";
constexpr int32_t kProductNarrowCodePage = -14;

// A text of the description imported whole into a record string, or
// VeldaException: a failed import or growth leaves the string empty, and the
// threat would go on without a name or detection it has. A text the
// description does not hold empties the string without a call.
void CopyText(cRecString& out, const void* text, bool empty, int32_t codePage, const char* field, int32_t line) {
  out.clear();
  if (empty) return;
  int32_t result = out.assign(static_cast<const char*>(text), codePage, 0);
  // The source text is known not to be empty here, so an empty result means the import lost it
  // even though the call reported success; it is made a failure for CheckResult to throw.
  if (result >= 0 && out.empty()) result = velda::kErrUnexpected;
  remote_api::CheckResult({result, {field, __PRETTY_FUNCTION__, kSourceUnit, line}},
                          "Failed to copy the threat's text");
}

// The units pass through an untyped pointer, and the code page argument is what tells assign that
// they are UTF-16. Null and a leading terminator both count as no text.
void CopyText(cRecString& out, const ruk::string16_t& text, const char* field, int32_t line) {
  const wchar_t* units = text.c_str();
  CopyText(out, units, units == nullptr || units[0] == L'\0', qvr::records::kCodePageUtf16, field, line);
}

void CopyText(cRecString& out, const ruk::string8_t& text, const char* field, int32_t line) {
  const char* bytes = text.c_str();
  CopyText(out, bytes, bytes == nullptr || bytes[0] == '\0', kProductNarrowCodePage, field, line);
}

int32_t NowSeconds() {
  FILETIME now;
  qvr::GetClock().SystemTimeAsFileTime(&now);
  // A FILETIME counts 100-nanosecond ticks since 1601, hence the shift of the epoch and the
  // division by 10,000,000: 116444736010000000 gives 1.
  const int64_t fileTime = (static_cast<int64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return static_cast<int32_t>((fileTime - qvr::time::kFileTimeUnixEpoch) / 10000000);
}

}  // namespace

int32_t FileTimeToTime32(uint64_t fileTime) {
  // Tested first because 0 would otherwise count as a time before 1970 and come out as the
  // out-of-range value; -1 keeps an unset time apart from it.
  if (fileTime == 0) return -1;
  const int64_t seconds = (static_cast<int64_t>(fileTime) - qvr::time::kFileTimeUnixEpoch) / 10000000;
  const int32_t kept = static_cast<int32_t>(static_cast<uint32_t>(seconds));
  // Ten seconds before 1970 gives -10, and 2147483648 seconds turns negative in 32 bits; both
  // become kOutOfRangeSeconds.
  return kept < 0 ? qvr::time::kOutOfRangeSeconds : kept;
}

wchar_t FoldIdUnit(wchar_t unit) {
  // Letters beyond a to z stay as they are, so two paths that differ only in the case of an
  // accented letter get different ids.
  return unit >= L'a' && unit <= L'z' ? static_cast<wchar_t>(unit - L'a' + L'A') : unit;
}

uint64_t ComputeQBObjectId(const wchar_t* name, uint32_t length, uint64_t discriminator) {
  if (name == nullptr || length == 0) return 0;
  std::vector<uint8_t> bytes;
  bytes.reserve(length * 2u);
  for (uint32_t i = 0; i < length; ++i) {
    const wchar_t unit = FoldIdUnit(name[i]);
    // The low byte goes first whatever the machine's byte order: L'a' folds to 0x41 and adds the
    // bytes 41 00.
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>((unit >> 8) & 0xFF));
  }
  MD5 md5;
  md5.init();
  md5.update(bytes.data(), static_cast<uint32_t>(bytes.size()));
  // A zero discriminator adds no bytes at all, so the id is then that of the name alone. A
  // discriminator of 1 adds 01 and seven zero bytes.
  if (discriminator != 0) {
    uint8_t extra[8];
    for (int i = 0; i < 8; ++i) extra[i] = static_cast<uint8_t>(discriminator >> (8 * i));
    md5.update(extra, sizeof extra);
  }
  md5.final();
  const uint8_t* d = md5.digest();
  uint64_t low = 0;
  uint64_t high = 0;
  // Running from 7 down to 0 leaves d[0] and d[8] in the lowest bytes, which reads both digest
  // halves as little-endian numbers.
  for (int i = 7; i >= 0; --i) {
    low = (low << 8) | d[i];
    high = (high << 8) | d[8 + i];
  }
  return low ^ high;
}

uint64_t ComputeQBObjectId(const threats::ThreatItemDescription& description) {
  return ComputeQBObjectId(description.objectName.c_str(), static_cast<uint32_t>(description.objectName.size()),
                           description.discriminator);
}

void ThreatItemDescriptionToInfectedObjectInfo(const threats::ThreatItemDescription& description,
                                               cInfectedObjectInfo& record) {
  record.m_nObjectKind = description.kind;
  CopyText(record.m_strObjectName, description.objectName, "objectName", __LINE__);
  CopyText(record.m_strDetectName, description.detectName, "detectName", __LINE__);
  record.m_nObjectType = description.objectType;
  record.m_nDetectType = description.detectType;
  CopyText(record.m_strUserName, description.userName, "userName", __LINE__);
  record.m_tmStoreTime = FileTimeToTime32(description.storeTime);
  record.m_qwListItemId = description.threatId;
  record.m_qwObjectDiscriminator = description.discriminator;
  record.m_tmLastCheckBaseDate = FileTimeToTime32(description.lastCheckBaseDate);
  record.m_qwQBObjectId = description.qbObjectId;

  uint32_t status = description.status;
  // Both rules test the description's original status, and the flag rule comes second so that it
  // wins: a web object of type 3 with status 41 first gets 4, and with flag bit 0 set ends as 5.
  // Status 9 stays 9 with or without the flag.
  if (description.status == kStatusWebBlocked && description.kind == threats::kWebObjectKind &&
      (record.m_nObjectType == 3 || record.m_nObjectType == 70))
    status = kStatusTreatedWeb;
  if ((description.flags & 1u) != 0 && description.status != kStatusKeepsFlag) status = kStatusFlagged;
  record.m_nObjectStatus = status;
}

void QBObjectToThreatItemDescription(const cInfectedObjectInfo& record, threats::ThreatItemDescription& description) {
  // An empty name is set from a literal, so the record's c_str() is read only when there is text
  // behind it.
  if (record.m_strObjectName.length() != 0)
    description.objectName.assign(record.m_strObjectName.c_str(), record.m_strObjectName.length());
  else
    description.objectName = L"";
  description.discriminator = record.m_qwObjectDiscriminator;
}

void LoadQBObject(cInfectedObjectInfo* record, bool* isWebObject) {
  if (record == nullptr) return;
  ruk::objptr_t<threats::IManager> manager = threat_api::GetThreatManager(remote_api::GetServiceLocator());
  if (!manager || record->m_qwListItemId == 0) return;
  threats::ThreatItemDescription description;
  if (manager->GetDescription(record->m_qwListItemId, &description) < 0) return;
  // The conversion can throw with its record partly filled, so it works on a local one and the
  // caller's record stays whole.
  cInfectedObjectInfo converted;
  ThreatItemDescriptionToInfectedObjectInfo(description, converted);
  // Moved, not copied: a copy's strings need the heap again and could come
  // out empty.
  *record = std::move(converted);
  // Written only after a successful load; on the early returns above the caller's value stays, so
  // it should be set beforehand.
  if (isWebObject != nullptr) *isWebObject = IsWebObject(description);
}

cQBObject* MakeFileQBObject(void* storage, const cRecString& path) {
  auto* out = new (storage) cQBObject();
  // A record made by placement new has no owner until it is returned, so a failure in reading the
  // account or the file size must destroy it here. The caller's storage is then raw again and must
  // not be destroyed.
  try {
    out->m_nObjectType = kFileObjectType;
    out->m_nObjectStatus = kFileObjectStatus;
    out->m_tmStoreTime = NowSeconds();
    out->m_strUserName = getUserName();
    out->m_strObjectName = path;
    out->m_qwFileSize = send2zq_packer::getFileSize(path);
    threats::ThreatItemDescription description;
    // Needs m_strObjectName, set above; the id is computed from that name and the record's
    // discriminator.
    QBObjectToThreatItemDescription(*out, description);
    out->m_qwListItemId = ComputeQBObjectId(description);
  } catch (...) {
    out->~cQBObject();
    throw;
  }
  return out;
}
