// The item file objects the agent reads a list item through
// (ZQCONN::NetworkListItemsFile), over a framework IO object:
//
//   CQBNetworkListItemsFile      a quarantine or backup storage entry; its
//                                name is the entry's stored "cNP_QB_FULLNAME".
//   CFromIONetworkListItemsFile  a file opened through the framework's file
//                                IO, reported under a given name or the IO's
//                                own; optionally deleted when the last
//                                reference goes.
//
// Both take over the IO they are given (closing it when owned), cache the
// size the first time the IO reports one, and read each chunk with one
// positioned read straight into the agent's buffer, never holding the file.
// A file to delete is deleted by its full path after the IO is closed, so an
// open file never stands in the way: through the framework, and directly
// when the framework's deletion left it; one that an IO which did not close
// still holds goes once the services are given back (temp_file_holder.h).
//
//   auto* file = new CFromIONetworkListItemsFile(io.Detach(), true, L"qvr.zip", zipPath.c_str());
//   *ppFile = file;  // the agent's one reference
//
// An IO is the framework's of the integration start the file was made in,
// and a storage entry is also the quarantine service's of the connection it
// was opened on: each call holds the product link of that start and the
// service set of that connection (1185, or a failed chunk, once either has
// ended), and a file released after that closes nothing.
//
// Threads: any agent thread, several at once; the reference count is
// interlocked and the cached size is read and written atomically.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "common/framework_objects.h"
#include "connector/link_services/in_flight_calls.h"
#include "connector/link_services/service_set.h"
#include "sdk/agent/zqbase_impl.h"
#include "sdk/agent/zqconn_items_file.h"
#include "sdk/velda/io.h"

namespace link_services {
class ProductServices;
}

// What both item files share: the IO, its size, the interface query and the
// chunk reads.
class CNetworkListItemsFileBase : public ZQSTD::ZQBaseImpl<ZQCONN::NetworkListItemsFile, 1> {
 public:
  bool QueryInterface(const char* name, void** ppObject) override;
  int GetFileChunk(uint64_t startPos, void* chunkBuff, uint32_t chunkBuffSize, uint32_t* receivedChunkSize) override;

 protected:
  // `connection`: the set of the services the IO came from, or null.
  CNetworkListItemsFileBase(velda::IObject* io, bool owned, std::shared_ptr<link_services::ServiceSet> connection);
  ~CNetworkListItemsFileBase() override;

  // What the IO depends on, held for one call.
  struct OriginHolds {
    link_services::InFlightCalls::Hold start;
    link_services::InFlightCalls::Hold connection;
  };
  // True with the link of the file's start and the set of its connection
  // held (each where there is one); false once either is over.
  bool HoldOrigin(OriginHolds& holds) const;

  velda::IIo* Io() const { return static_cast<velda::IIo*>(m_io.get()); }
  // The cached size, asked of the IO while it is 0; false when the IO fails to answer.
  bool KnownSize(uint64_t* size);
  // The IO's name property through a buffer of 260 UTF-16 units; empty when
  // there is no IO or the read fails.
  std::wstring IoName260() const;

  AutoObject m_io;
  std::atomic<uint64_t> m_size{0};
  link_services::ProductServices* const m_link;  // g_pProductServices when made; null without one
  const uint32_t m_start;
  const std::shared_ptr<link_services::ServiceSet> m_connection;
};

class CQBNetworkListItemsFile final : public CNetworkListItemsFileBase {
 public:
  // Takes over the open storage entry (a storage IO) of the quarantine
  // service of `connection` (null: an entry that belongs to no connection).
  explicit CQBNetworkListItemsFile(velda::IObject* storageEntry,
                                   std::shared_ptr<link_services::ServiceSet> connection = nullptr, bool owned = true);

  void GetFileInfo(ZQPAR::Params** ppFileInfo) override;

 private:
  ~CQBNetworkListItemsFile() override = default;
};

class CFromIONetworkListItemsFile final : public CNetworkListItemsFileBase {
 public:
  // fileName (null: empty) is what the agent is told; empty means the IO's
  // name. deletePath (null: the IO's full name) is the file deleted on the
  // last release when deleteOnRelease is set. An IO opened under a service
  // of `connection` (null: under none) is read only while that set is open.
  CFromIONetworkListItemsFile(velda::IObject* io, bool deleteOnRelease, const wchar_t* fileName = nullptr,
                              const wchar_t* deletePath = nullptr, bool owned = true,
                              std::shared_ptr<link_services::ServiceSet> connection = nullptr);

  void GetFileInfo(ZQPAR::Params** ppFileInfo) override;

 private:
  ~CFromIONetworkListItemsFile() override;
  // The IO's whole name, however long; empty when it cannot be read.
  std::wstring IoFullName() const;

  std::wstring m_fileName;
  uint8_t m_deleteOnRelease;
  std::wstring m_deletePath;
};
