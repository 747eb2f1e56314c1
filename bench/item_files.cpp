// A large item read the way the agent reads an item file: chunk after chunk
// through the connector's item file object over the framework's file IO,
// against a plain ReadFile loop over the same file with the same chunk size,
// each chunk read at its offset as the agent asks for it.
// The figure is the throughput of each and their ratio.
//
// Target: the item file at least 0.9 of the raw ReadFile throughput. Real time,
// read from the performance counter; the file is read once before measuring
// so both read it from the system's cache.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "common/framework_objects.h"
#include "common/owner.h"
#include "common/records/framework_services.h"
#include "connector/framework/velda_imports.h"
#include "connector/packers/network_list_items_file.h"
#include "sdk/agent/zqerr.h"
#include "sdk/velda/io.h"
#include "testbed/velda/control.h"

namespace {

constexpr uint32_t kFileBytes = 64u << 20;
constexpr uint32_t kChunk = 1u << 20;  // what the agent asks for at a time

using bench::Seconds;

using bench::Median;

bool WriteItem(const std::wstring& path) {
  const qvr::UniqueFileHandle file(
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  std::vector<char> block(kChunk);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + 7);
  bool ok = true;
  for (uint32_t written = 0; ok && written < kFileBytes; written += kChunk) {
    DWORD done = 0;
    ok = ::WriteFile(file.get(), block.data(), kChunk, &done, nullptr) && done == kChunk;
  }
  return ok;
}

// Bytes read through ReadFile in chunks; 0 on failure.
uint64_t ReadRaw(const std::wstring& path, std::vector<char>& buffer) {
  const qvr::UniqueFileHandle file(
      ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return 0;
  uint64_t total = 0;
  for (;;) {
    // Each chunk at its offset, as an agent asking by position reads it.
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(total);
    at.OffsetHigh = static_cast<DWORD>(total >> 32);
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer.data(), kChunk, &got, &at) || got == 0) break;
    total += got;
  }
  return total;
}

// Bytes read through the item file in chunks, as the agent asks; 0 on failure.
uint64_t ReadThroughItemFile(const std::wstring& path, std::vector<char>& buffer) {
  AutoStringObject name(path.c_str());
  AutoObject io;
  if (io.CreateIO(g_root, name.get(), 1, 1, velda::kPluginFileIo) < 0) return 0;
  auto* file = new CFromIONetworkListItemsFile(io.Detach(), false, L"item.bin");
  uint64_t total = 0;
  try {
    for (;;) {
      uint32_t got = 0;
      const int code = file->GetFileChunk(total, buffer.data(), kChunk, &got);
      if (code == ZQCONN::NLST_CHUNK_FAILED) {
        total = 0;
        break;
      }
      total += got;
      if (code == ZQCONN::NLST_CHUNK_END) break;
    }
  } catch (ZQERR::Error* error) {
    error->Release();
    total = 0;
  }
  file->Release();
  return total;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  velda::testbed::Control* framework = VdTestControl();
  qvr::records::BindFramework(framework->Root());
  if (g_root->ResolveImportTable(nullptr, g_veldaImportTable, 2) < 0) {
    std::printf("item files: the framework's functions could not be resolved\n");
    return 1;
  }
  wchar_t folder[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, folder);
  const std::wstring path = std::wstring(folder) + L"qvr-bench-item.bin";
  if (!WriteItem(path)) {
    std::printf("item files: the item could not be written\n");
    return 1;
  }
  std::vector<char> buffer(kChunk);
  int exitCode = 0;
  ReadRaw(path, buffer);  // into the system's cache
  std::vector<double> raw, item, ratios;
  for (int round = 0; round < 7; ++round) {
    framework->ClearCalls();
    double begin = Seconds();
    const uint64_t rawBytes = ReadRaw(path, buffer);
    raw.push_back(Seconds() - begin);
    begin = Seconds();
    const uint64_t itemBytes = ReadThroughItemFile(path, buffer);
    item.push_back(Seconds() - begin);
    if (rawBytes != kFileBytes || itemBytes != kFileBytes) {
      std::printf("  a read ended early: %llu raw, %llu through the item file, of %u\n",
                  static_cast<unsigned long long>(rawBytes), static_cast<unsigned long long>(itemBytes), kFileBytes);
      exitCode = 1;
    }
    ratios.push_back(raw.back() / item.back());  // the item file's share of the raw throughput
  }
  const double share = Median(ratios);
  const double megabytes = kFileBytes / 1048576.0;
  std::printf("item files: a %.0f MiB item read in 1 MiB chunks through the item file, against ReadFile\n", megabytes);
  std::printf("  item file: %7.0f MiB/s; ReadFile: %7.0f MiB/s\n", megabytes / Median(item), megabytes / Median(raw));
  std::printf("  item file throughput %.2f of ReadFile's   target 0.9 or more   %s\n", share,
              share >= 0.9 ? "ok" : "MISSES the target");
  ::DeleteFileW(path.c_str());
  ForgetVeldaImports();
  qvr::records::BindFramework(nullptr);
  return exitCode;
}
