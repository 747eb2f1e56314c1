/*
 * Fills the simulated product from a text file of [kind] entries with "name = value" lines. Parse
 * turns the text into entries, and LoadInstalledContent finds the reader for each kind in kReaders
 * and runs it over a Fields view of the entry. Most readers pass their object straight to a
 * product control; devices and escrow parts are gathered in Collected and handed over after the
 * last entry. Mistakes are added to a list of problems with their line number, and loading goes
 * on.
 */
#include "testbed/velda/product/installed_content.h"

#include <windows.h>

#include <atomic>
#include <cwchar>
#include <fstream>
#include <functional>
#include <map>

#include "common/records/serializable.h"
#include "testbed/support/utf8_text.h"
#include "testbed/velda/framework/record_services.h"
#include "testbed/velda/product/app_start_log_control.h"
#include "testbed/velda/product/device_vulnerability_control.h"
#include "testbed/velda/product/encryption_control.h"
#include "testbed/velda/product/product_control.h"
#include "testbed/velda/product/quarantine_control.h"
#include "testbed/velda/product/threat_manager_control.h"

namespace velda::testbed {
namespace {

using qvr::testbed::Utf8;
using qvr::testbed::WideFromUtf8;

std::atomic<bool> g_controlTaken{false};
std::atomic<bool> g_started{false};

// The carriage return counts as blank because the file is opened in binary mode and lines may end
// in CR LF. For " a b\r" the first kept index is 1 and the last 3, which gives the three
// characters "a b". An all-blank text returns early, as substr would throw on npos.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not expanded again. The searched text must not be empty, or the loop would not end.
void Replace(std::wstring& text, const std::wstring& what, const std::wstring& with) {
  for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

struct Entry {
  std::string kind;
  int line = 0;
  // Repeated names are all kept, so that Fields can tell a permitted list from a mistake.
  std::vector<std::pair<std::string, std::wstring>> values;  // in file order
};

// The values of one entry, read by name; every name the entry holds must be
// read once, and only list names may repeat.
class Fields {
 public:
  Fields(const Entry& entry, std::vector<std::string>& problems) : m_entry(entry), m_problems(problems) {}
  // The checks run when the reader is done, against the names it asked for. A reader must
  // therefore ask for every name it supports before it returns early, or valid names would be
  // reported as unknown. Two "cve" lines pass because Texts marks the name as a list; two "id"
  // lines are a problem.
  ~Fields() {
    std::map<std::string, int> seen;
    for (const auto& value : m_entry.values) ++seen[value.first];
    for (const auto& name : seen) {
      if (m_read.count(name.first) == 0)
        Problem("unknown name \"" + name.first + "\"");
      else if (name.second > 1 && m_lists.count(name.first) == 0)
        Problem("\"" + name.first + "\" given more than once");
    }
  }

  std::vector<std::wstring> Texts(const char* name) {
    m_read.insert({name, true});
    m_lists.insert({name, true});
    std::vector<std::wstring> texts;
    for (const auto& value : m_entry.values)
      if (value.first == name) texts.push_back(value.second);
    return texts;
  }
  // The first value wins. A missing name gives an empty text and is not reported, so optional and
  // required names look alike here and a reader must check what it needs.
  std::wstring Text(const char* name) {
    m_read.insert({name, true});
    for (const auto& value : m_entry.values)
      if (value.first == name) return value.second;
    return std::wstring();
  }
  // Does not mark the name as read; a reader that finds it here still has to fetch it.
  bool Has(const char* name) const {
    for (const auto& value : m_entry.values)
      if (value.first == name) return true;
    return false;
  }
  std::string Bytes(const char* name) { return Utf8(Text(name)); }
  uint64_t Number(const char* name, uint64_t fallback = 0) {
    const std::wstring text = Text(name);
    if (text.empty()) return fallback;
    wchar_t* end = nullptr;
    // Base 0 lets the prefix choose the notation: "10" is 10, "0x10" is 16 and "010" is 8.
    // Trailing characters are refused through end. The minus sign needs its own test because
    // wcstoull accepts it and wraps, turning "-1" into the largest value.
    const uint64_t value = std::wcstoull(text.c_str(), &end, 0);
    if (end == nullptr || *end != L'\0' || text[0] == L'-') {
      Problem("\"" + std::string(name) + "\" is not a number");
      return fallback;
    }
    return value;
  }
  uint32_t Word(const char* name, uint32_t fallback = 0) { return static_cast<uint32_t>(Number(name, fallback)); }

  void Problem(const std::string& text) {
    m_problems.push_back("line " + std::to_string(m_entry.line) + " [" + m_entry.kind + "]: " + text);
  }

 private:
  const Entry& m_entry;
  std::vector<std::string>& m_problems;
  // Only the presence of a key counts in these two maps; the stored bool is not looked at.
  std::map<std::string, bool> m_read;
  std::map<std::string, bool> m_lists;
};

// 32 hex digits into the 16 bytes of a GUID; false for anything else.
bool GuidFromHex(const std::wstring& text, EscrowGuid& guid) {
  if (text.size() != guid.size() * 2) return false;
  for (size_t i = 0; i < guid.size(); ++i) {
    wchar_t* end = nullptr;
    const std::wstring pair = text.substr(i * 2, 2);
    const unsigned long byte = std::wcstoul(pair.c_str(), &end, 16);
    // The end test refuses a pair such as "1g". The test of the first character refuses a leading
    // space or sign, which wcstoul would skip or accept.
    if (end == nullptr || *end != L'\0' || !iswxdigit(pair[0])) return false;
    // Bytes follow the order of the text: "0123..." gives 0x01, then 0x23. When a later pair is
    // bad, the bytes before it have already been written.
    guid[i] = static_cast<uint8_t>(byte);
  }
  return true;
}

// A fresh record of the serid, handed to `use` and destroyed after it.
void WithRecord(Fields& fields, uint32_t serid, const std::function<void(const cSerializable*)>& use) {
  cSerializable* record = nullptr;
  if (Failed(CreateRecord(serid, &record)) || record == nullptr) {
    fields.Problem("no record of serid " + std::to_string(serid));
    return;
  }
  // The record is destroyed right after this call, so the callback must not keep the pointer.
  use(record);
  DestroyRecord(record);
}

// What the entries of the whole file add up to before it is given to the
// product (the lists the product takes in one call).
struct Collected {
  std::vector<DeviceEntry> devices;
  // Set by an [escrow] entry alone; without one, the disks and accounts gathered are not handed to
  // the product.
  bool escrowSeen = false;
  EscrowData escrow;
};

using Reader = void (*)(Fields&, Collected&);

void ReadStoredObject(Fields& fields, Collected&) {
  QuarantinedObject object;
  object.qbObjectId = fields.Number("id");
  object.fullName = fields.Text("fullName");
  object.userName = fields.Text("user");
  object.bytes = fields.Bytes("body");
  object.storeTime = static_cast<int32_t>(fields.Number("storeTime"));
  object.sentTime = static_cast<int32_t>(fields.Number("sentTime"));
  // An empty return value is how StoreObject tells that it failed.
  if (TheQuarantineControl()->StoreObject(object).empty()) fields.Problem("the object could not be stored");
}

void ReadThreat(Fields& fields, Collected&) {
  const uint64_t collection = fields.Number("collection");
  ThreatEntry threat;
  threat.threatId = fields.Number("id");
  threat.status = fields.Word("status");
  threat.kind = fields.Word("kind");
  threat.qbObjectId = fields.Number("storedObject");
  threat.detectName = fields.Bytes("detectName");
  threat.objectName = fields.Text("objectName");
  threat.userName = fields.Text("user");
  // Checked after all the fields are read, so that a bad collection gives this one problem and not
  // a list of unknown names as well.
  if (collection != 1 && collection != 2 && collection != 4) {
    fields.Problem("collection must be 1, 2 or 4");
    return;
  }
  TheThreatManagerControl()->AddThreat(static_cast<int32_t>(collection), threat);
}

void ReadApplicationStart(Fields& fields, Collected&) {
  AppStartEntry start;
  start.id = fields.Number("id");
  start.fileName = fields.Text("fileName");
  start.filePath = fields.Text("filePath");
  start.fileVersion = fields.Text("fileVersion");
  start.fileHashMd5 = fields.Text("fileHashMd5");
  start.productName = fields.Text("productName");
  start.productVersion = fields.Text("productVersion");
  start.organizationName = fields.Text("organizationName");
  start.firstStartTime = fields.Number("firstStartTime");
  TheAppStartLogControl()->SetStartRecord(start);
}

void ReadTextAnswer(Fields& fields, Collected&) {
  const uint32_t message = fields.Word("message");
  const std::wstring key = fields.Text("key");
  std::wstring text = fields.Text("text");
  // A value takes one line in the file, so line breaks are written as a backslash and an n and
  // become CR LF here.
  Replace(text, L"\\n", L"\r\n");
  TheProductControl().SetTextAnswer(message, key, text);
}

void ReadDevice(Fields& fields, Collected& collected) {
  DeviceEntry device;
  device.kind = fields.Word("kind");
  device.deviceClass = fields.Word("class");
  device.deviceId = fields.Text("id");
  device.name = fields.Text("name");
  device.vidPid = fields.Text("vidPid");
  device.description = fields.Text("description");
  collected.devices.push_back(device);
}

void ReadVulnerability(Fields& fields, Collected&) {
  VulnerabilityEntry vulnerability;
  vulnerability.id = fields.Text("id");
  vulnerability.vendorName = fields.Text("vendor");
  vulnerability.productName = fields.Text("product");
  vulnerability.productVersion = fields.Text("version");
  vulnerability.descriptionUrl = fields.Text("url");
  // Texts rather than Text, so an entry may give several "cve" and "patch" lines, kept in file
  // order.
  vulnerability.cveIds = fields.Texts("cve");
  vulnerability.patchVersions = fields.Texts("patch");
  TheVulnerabilityStorageControl()->AddVulnerabilityEntry(vulnerability);
}

void ReadEncryptionError(Fields& fields, Collected&) {
  EncryptionErrorEntry error;
  error.id = fields.Text("id");
  error.time = fields.Number("time");
  error.actionType = static_cast<int32_t>(fields.Number("actionType"));
  error.location = fields.Text("location");
  error.holdBack = fields.Text("holdBack");
  error.errorType = static_cast<int32_t>(fields.Number("errorType"));
  error.description = fields.Text("description");
  error.ruleDescription = fields.Text("ruleDescription");
  TheEncryptionControl()->SetFleError(error);
}

void ReadEscrow(Fields& fields, Collected& collected) {
  // Set before the version is checked, so a malformed version is reported but the escrow data is
  // still handed over.
  collected.escrowSeen = true;
  if (!GuidFromHex(fields.Text("version"), collected.escrow.version))
    fields.Problem("the version must be 32 hex digits");
}

void ReadEscrowDisk(Fields& fields, Collected& collected) {
  EscrowDisk disk;
  disk.deviceId = fields.Text("deviceId");
  disk.value32 = fields.Bytes("value32");
  disk.key = fields.Bytes("key");
  disk.additionalData = fields.Bytes("additionalData");
  disk.deviceType = static_cast<uint8_t>(fields.Number("deviceType"));
  disk.serialNumber = fields.Text("serialNumber");
  disk.deviceName = fields.Text("deviceName");
  disk.keyTime = fields.Number("keyTime");
  // The first disk makes the list valid; with no disk entry the flag keeps its default. Accounts
  // work the same way with a flag of their own.
  collected.escrow.disksValid = true;
  collected.escrow.disks.push_back(disk);
}

void ReadEscrowAccount(Fields& fields, Collected& collected) {
  EscrowAccount account;
  account.winAccountName = fields.Text("winAccountName");
  account.userName = fields.Text("userName");
  account.password = fields.Bytes("password");
  account.description = fields.Text("description");
  account.creationTime = fields.Number("creationTime");
  account.passwordChangeTime = fields.Number("passwordChangeTime");
  account.passwordSource = fields.Word("passwordSource");
  collected.escrow.accountsValid = true;
  collected.escrow.accounts.push_back(account);
}

void ReadProfile(Fields& fields, Collected&) {
  ProductProfile profile;
  profile.name = fields.Text("name");
  profile.parent = fields.Text("parent");
  profile.type = fields.Text("type");
  profile.displayName = fields.Text("displayName");
  profile.state = fields.Word("state");
  // The defaults of ProductProfile serve as fallbacks here and for settingsFlag, so leaving those
  // names out differs from writing 0 when a default is not 0.
  profile.kind = static_cast<int32_t>(fields.Number("kind", static_cast<uint32_t>(profile.kind)));
  profile.notATask = fields.Word("notATask");
  profile.creationDate = fields.Word("creationDate");
  profile.settingsSerid = fields.Word("settings");
  profile.settingsFlag = fields.Word("settingsFlag", profile.settingsFlag);
  if (profile.name.empty()) {
    fields.Problem("a profile needs a name");
    return;
  }
  TheProductControl().SetProfile(profile);
}

void ReadStoredSettings(Fields& fields, Collected&) {
  const std::string profile = fields.Bytes("profile");
  const std::string value = fields.Bytes("value");
  // The lambda captures by reference, which holds because WithRecord runs it before returning. If
  // the record cannot be created, the lambda is not run and nothing is stored.
  WithRecord(fields, fields.Word("record"),
             [&](const cSerializable* record) { TheProductControl().SetStoredSettings(profile, value, record); });
}

void ReadPolicySection(Fields& fields, Collected&) {
  const std::wstring type = fields.Text("type");
  const std::wstring name = fields.Text("name");
  // An entry without "settings" is a valid node that has no record; Has tells it apart from one
  // whose serid is bad, which WithRecord reports.
  if (!fields.Has("settings")) {
    TheProductControl().SetPolicyNode(type, name, nullptr);
    return;
  }
  WithRecord(fields, fields.Word("settings"),
             [&](const cSerializable* record) { TheProductControl().SetPolicyNode(type, name, record); });
}

// Kinds are compared exactly, including case and inner spaces. A new kind needs a reader and a row
// here.
const std::pair<const char*, Reader> kReaders[] = {
    {"stored object", &ReadStoredObject},       {"threat", &ReadThreat},   {"application start", &ReadApplicationStart},
    {"text answer", &ReadTextAnswer},           {"device", &ReadDevice},   {"vulnerability", &ReadVulnerability},
    {"encryption error", &ReadEncryptionError}, {"escrow", &ReadEscrow},   {"escrow disk", &ReadEscrowDisk},
    {"escrow account", &ReadEscrowAccount},     {"profile", &ReadProfile}, {"stored settings", &ReadStoredSettings},
    {"policy section", &ReadPolicySection},
};

// The file's entries; lines outside an entry or without " = " are problems.
std::vector<Entry> Parse(std::istream& in, const std::wstring& folder, std::vector<std::string>& problems) {
  std::vector<Entry> entries;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string text = Trimmed(line);
    // A # starts a comment just at the beginning of a line; inside a value it is ordinary text.
    if (text.empty() || text[0] == '#') continue;
    if (text.front() == '[' && text.back() == ']') {
      Entry entry;
      entry.kind = Trimmed(text.substr(1, text.size() - 2));
      entry.line = number;
      entries.push_back(entry);
      continue;
    }
    // The split is at the first equals sign, so a value may contain more of them: "url = a?b=1"
    // gives the name "url" and the value "a?b=1".
    const size_t equals = text.find('=');
    if (entries.empty() || equals == std::string::npos) {
      problems.push_back("line " + std::to_string(number) + ": neither an entry nor a \"name = value\" line");
      continue;
    }
    std::wstring value = WideFromUtf8(Trimmed(text.substr(equals + 1)));
    // Lets a value name files next to the content file. The folder has no trailing backslash, so
    // the value supplies it.
    Replace(value, L"{folder}", folder);
    entries.back().values.emplace_back(Trimmed(text.substr(0, equals)), value);
  }
  return entries;
}

}  // namespace

std::wstring InstalledContentPath() {
  // Looked up by the address of this function, so the result is the module that contains this
  // code, which may be a DLL and not the program. The reference count is left unchanged, so there
  // is no handle to free.
  HMODULE module = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&InstalledContentPath), &module);
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH);
  std::wstring folder(path, length);
  const size_t slash = folder.rfind(L'\\');
  // The backslash is kept so the file name can be appended directly. With no backslash in the
  // path, as when the lookup gives an empty one, the result is the bare file name.
  folder = slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
  return folder + kInstalledContentFile;
}

std::vector<std::string> LoadInstalledContent(const std::wstring& path) {
  std::vector<std::string> problems;
  std::ifstream in(Utf8(path), std::ios::binary);
  if (!in) {
    problems.push_back("cannot read " + Utf8(path));
    return problems;
  }
  const size_t slash = path.rfind(L'\\');
  // A path without a backslash refers to the current directory, hence ".".
  const std::wstring folder = slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
  Collected collected;
  // The whole text is parsed before the first reader runs, so problems of form come ahead of
  // problems of content in the result.
  for (const Entry& entry : Parse(in, folder, problems)) {
    Reader reader = nullptr;
    for (const auto& known : kReaders)
      if (entry.kind == known.first) reader = known.second;
    if (reader == nullptr) {
      problems.push_back("line " + std::to_string(entry.line) + ": unknown kind [" + entry.kind + "]");
      continue;
    }
    // Declared inside the loop so that its destructor checks this entry before the next one
    // starts.
    Fields fields(entry, problems);
    reader(fields, collected);
  }
  // Skipped when the file lists no devices, which leaves the product's device list as it was.
  if (!collected.devices.empty()) TheDeviceControlControl()->SetDevices(collected.devices);
  if (collected.escrowSeen) TheEncryptionControl()->SetEscrow(collected.escrow);
  return problems;
}

void LoadInstalledContentOnFirstStart() {
  // The exchange lets one caller through even when several threads start at once. Once control has
  // been taken, the test stops before the exchange and nothing is loaded.
  if (g_controlTaken.load() || g_started.exchange(true)) return;
  // A product without the file (a build folder without it) starts empty.
  LoadInstalledContent(InstalledContentPath());
}

// Has an effect only before the first start; content that is already loaded stays.
void NoteControlTaken() { g_controlTaken.store(true); }

}  // namespace velda::testbed
