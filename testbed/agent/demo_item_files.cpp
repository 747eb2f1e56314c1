/*
 * Fetches item files through the connector's network list and saves them to disk, with one line of
 * output per request. ShowItemFiles waits for the product link, puts an APS object into the
 * simulated product's store, obtains the list interface by name and calls Fetch for each item.
 * Fetch asks for the raw or the packed file, reads the name from its info and hands the file to
 * Save, which copies it chunk by chunk. An agent error raised inside Fetch ends only that request,
 * so the remaining items are still tried.
 */
#include "testbed/agent/demo_item_files.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "common/owner.h"
#include "sdk/agent/zqconn_items_file.h"
#include "sdk/agent/zqconn_network_list.h"
#include "sdk/agent/zqerr.h"
#include "sdk/agent/zqpar.h"
#include "testbed/agent/simulated_product_control.h"
#include "testbed/support/utf8_text.h"
#include "testbed/velda/control.h"

namespace qvr::testbed::agent {
namespace {

// Looks through the recorded notifications instead of asking the connector; an
// ApplicationStateChange counts whatever state it carries.
bool Connected(RecordingNotifier& notifier) {
  for (const NotifierCall& call : notifier.Calls())
    if (call.operation == "ApplicationStateChange") return true;
  return false;
}

// Reads the whole file in chunks and writes it to `path`; the bytes written.
long long Save(ZQCONN::NetworkListItemsFile* file, const std::wstring& path) {
  const qvr::UniqueFileHandle out(
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  // A result of -1 stands for an output file that could not be created or a read that did not
  // finish with NLST_CHUNK_END.
  if (!out) return -1;
  std::vector<char> buffer(64 * 1024);
  uint64_t position = 0;
  // Starting from the "more" code makes the loop ask at least once, so even an empty file is
  // settled by the connector's own code.
  int code = ZQCONN::NLST_CHUNK_MORE;
  while (code == ZQCONN::NLST_CHUNK_MORE) {
    uint32_t got = 0;
    code = file->GetFileChunk(position, buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
    DWORD written = 0;
    // Bytes are stored before the loop tests the code, so data that arrives together with the end
    // code is kept.
    if (got != 0) ::WriteFile(out.get(), buffer.data(), got, &written, nullptr);
    // The offset moves by what was received, not by the buffer size. With full chunks, a
    // 150000-byte file is read at offsets 0, 65536 and 131072, and the last read brings 18928
    // bytes.
    position += got;
  }
  return code == ZQCONN::NLST_CHUNK_END ? static_cast<long long>(position) : -1;
}

void Fetch(ZQCONN::NetworkList3* list, bool packed, const wchar_t* listName, const wchar_t* itemId,
           const std::wstring& folder, const std::wstring& saveAs) {
  const std::string what = std::string(packed ? "GetItemPackedFile" : "GetItemFile") + "(\"" + Utf8(listName) +
                           "\", \"" + Utf8(itemId) + "\")";
  try {
    ZQCONN::NetworkListItemsFile* file = nullptr;
    if (packed)
      list->GetItemPackedFile(listName, itemId, &file);
    else
      list->GetItemFile(listName, itemId, &file);
    if (file == nullptr) {
      std::printf("  %-44s no file\n", what.c_str());
      return;
    }
    ZQPAR::Params* info = nullptr;
    file->GetFileInfo(&info);
    std::wstring name;
    if (info != nullptr) {
      ZQPAR::Value* value = nullptr;
      // The name is optional: when the info, the value or its string type is missing, it stays
      // empty and the file is still saved.
      if (info->GetValueNoThrow(ZQCONN::kNlstFileName, &value) && value != nullptr) {
        if (value->GetType() == ZQPAR::STRING_T) name = static_cast<ZQPAR::StringValue*>(value)->GetValue();
        value->Release();
      }
      info->Release();
    }
    // The output name comes from the caller; the name found in the info is only printed and does
    // not become part of the path.
    const std::wstring path = folder + L"\\" + saveAs;
    const long long bytes = Save(file, path);
    // Save reads through this object, so the reference is given up only after the copy.
    file->Release();
    std::printf("  %-44s \"%s\", %lld bytes written to %s\n", what.c_str(), Utf8(name).c_str(), bytes,
                Utf8(path).c_str());
  } catch (ZQERR::Error* error) {
    std::printf("  %-44s agent error %ld: %s\n", what.c_str(), error != nullptr ? error->GetId() : 0L,
                error != nullptr && error->GetMsg() ? Utf8(error->GetMsg()).c_str() : "");
    if (error != nullptr) error->Release();
  }
}

}  // namespace

void ShowItemFiles(ZQCONN::AppSynchronizer* app, RecordingNotifier& notifier, const std::wstring& outputFolder) {
  std::printf("Item files of the network list (written to %s\\items):\n", Utf8(outputFolder).c_str());
  // At most 100 pauses of 50 ms, about five seconds; a link already recorded costs no wait.
  for (int i = 0; i < 100 && !Connected(notifier); ++i) ::Sleep(50);
  if (!Connected(notifier)) std::printf("  the product link did not connect; the files need it\n");

  // The control of the vdremote.dll the connector loaded.
  velda::testbed::Control* product = LoadedSimulatedProductControl();
  if (product == nullptr) {
    std::printf("  the simulated product is not loaded: nothing to show\n");
    return;
  }
  // An APS object of the product's GNX store, listed in "Quarantine" too.
  velda::testbed::ApsStoreObject aps;
  // The id bytes run from A0 to AF. kApsItem below spells the same bytes in lower-case hex after
  // "APS", so the two must change together.
  for (uint8_t i = 0; i < 16; ++i) aps.id[i] = static_cast<uint8_t>(0xA0 + i);
  aps.filePath = L"C:\\ProgramData\\Product\\gnx\\setup-helper.exe";
  aps.body = "MZ\x90 the APS object of the demo";
  aps.fileSize = aps.body.size();
  aps.addTime = 133000000000000000ull;
  // The object has to be in the store before the two requests for kApsItem further down.
  product->GnxApsStore()->SetObject(aps);

  const std::wstring folder = outputFolder + L"\\items";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  void* object3 = nullptr;
  if (!app->QueryInterface("ZQCONN::NetworkList3", &object3) || object3 == nullptr) {
    std::printf("  the application synchronizer hands out no network list\n");
  } else {
    // The cast must name the same interface as the query string above, since the compiler cannot
    // check a void pointer.
    auto* list = static_cast<ZQCONN::NetworkList3*>(object3);
    // The installation's items: a quarantined object, a backup, a TIF file
    // and an application.
    Fetch(list, false, L"Quarantine", L"00000000000000a1", folder, L"quarantine-item.bin");
    Fetch(list, true, L"Quarantine", L"00000000000000a1", folder, L"quarantine-item.zip");
    Fetch(list, false, L"Backup", L"00000000000000b1", folder, L"backup-item.bin");
    Fetch(list, true, L"Backup", L"00000000000000b1", folder, L"backup-item.zip");
    Fetch(list, false, L"TIF", L"00000000000000c1", folder, L"tif-item.bin");
    Fetch(list, true, L"AppControl", L"0000000000004242", folder, L"appcontrol-item.zip");
    const wchar_t kApsItem[] = L"APSa0a1a2a3a4a5a6a7a8a9aaabacadaeaf";
    Fetch(list, false, L"Quarantine", kApsItem, folder, L"aps-item.bin");
    Fetch(list, true, L"Quarantine", kApsItem, folder, L"aps-item.zip");
    list->Release();
  }
}

}  // namespace qvr::testbed::agent
