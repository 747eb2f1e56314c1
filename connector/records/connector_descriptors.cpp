/*
 * Builds the static tables through which the framework reads, writes and creates the connector's
 * three records. A field table lists a record's members, a descriptor ties that table to a
 * factory, and a list node makes the descriptor reachable from the list head. The constructor of
 * one static object fills the shared byte-vector table, the module-wide pointers and the list
 * while the module initialises. A factory's Create later comes back through ModuleDescriptorOf to
 * learn the size to allocate, so it yields null until that constructor has run.
 */
#include "connector/records/connector_descriptors.h"

#include <cstring>
#include <mutex>

#include "common/records/connector_settings.h"
#include "connector/records/ser_obj_descriptor.h"

cSerDescriptorNode* g_serDescriptorList = nullptr;
// Zeroed until registration fills it. The field tables hold only its address, so they may be built
// earlier.
cSerVectorOps g_byteVectorOps = {};
const cSerDescriptor* g_pGnxProxySettingsDescriptor = nullptr;
const cSerDescriptor* g_pYvCategoriesDescriptor = nullptr;
const cSerDescriptor* g_pConnectorSettingsDescriptor = nullptr;

template <>
const cSerDescriptor* ModuleDescriptorOf<cGnxProxySettings>() {
  return g_pGnxProxySettingsDescriptor;
}
template <>
const cSerDescriptor* ModuleDescriptorOf<cYvCategories>() {
  return g_pYvCategoriesDescriptor;
}
template <>
const cSerDescriptor* ModuleDescriptorOf<cConnectorSettings>() {
  return g_pConnectorSettingsDescriptor;
}

namespace {

constexpr uint32_t kPlain = kSerFlagOwnTable;
constexpr uint32_t kByteVector = kSerFlagVector | kSerFlagStreamVector;
constexpr uint32_t kTypeU32 = 4;

// SER_END closes the table, so new fields go above it. KeyData is the one vector here and
// therefore carries the byte-vector operations.
const cSerFieldDesc kGnxProxySettingsFields[] = {
    SER_FIELD(cGnxProxySettings, PortType, kSerTypeDword, kPlain, "PortType"),
    SER_FIELD(cGnxProxySettings, PortTCP, kSerTypeDword, kPlain, "PortTCP"),
    SER_FIELD(cGnxProxySettings, PortUDP, kSerTypeDword, kPlain, "PortUDP"),
    SER_FIELD(cGnxProxySettings, Address, kSerTypeRecString, kPlain, "Address"),
    SER_FIELD_OPS(cGnxProxySettings, KeyData, kSerTypeByte, kByteVector, "KeyData", &g_byteVectorOps),
    SER_FIELD(cGnxProxySettings, KeyType, kSerTypeDword, kPlain, "KeyType"),
    SER_FIELD(cGnxProxySettings, KeyId, kSerTypeDword, kPlain, "KeyId"),
    SER_FIELD(cGnxProxySettings, KeyCreateTime, kSerTypeDword, kPlain, "KeyCreateTime"),
    SER_FIELD(cGnxProxySettings, KeyTtl, kSerTypeDword, kPlain, "KeyTtl"),
    SER_END(),
};

const cSerFieldDesc kYvCategoriesFields[] = {
    SER_FIELD_OPS(cYvCategories, YvCategories, kSerTypeByte, kByteVector, "YvCategories",
                  &g_byteVectorOps),
    SER_END(),
};

// GnxProxySettings is a nested record: its type is that record's own eSerId instead of a scalar
// type.
const cSerFieldDesc kConnectorSettingsFields[] = {
    SER_FIELD(cConnectorSettings, LastReportTime, kSerTypeQword, kPlain, "LastReportTime"),
    SER_FIELD(cConnectorSettings, LastReportPos, kTypeU32, kPlain, "LastReportPos"),
    SER_FIELD(cConnectorSettings, TaskUnique, kTypeU32, kPlain, "TaskUnique"),
    SER_FIELD(cConnectorSettings, GnxProxySettings, cGnxProxySettings::eSerId, kPlain,
              "GnxProxySettings"),
    // The embedded cYvCategories has no entry: it is stored as a record of its own.
    SER_END(),
};

VeldaSerObjDescriptorImpl<cGnxProxySettings> g_gnxProxySettingsFactory;
VeldaSerObjDescriptorImpl<cYvCategories> g_yvCategoriesFactory;
VeldaSerObjDescriptorImpl<cConnectorSettings> g_connectorSettingsFactory;

// Byte-vector operations on a cByteVector.
void* ByteVectorAt(void* vector, uint32_t index) {
  // The index is not checked here; the caller keeps it below the size.
  return static_cast<cByteVector*>(vector)->m_data + index;
}

uint32_t ByteVectorSize(const void* vector) { return static_cast<const cByteVector*>(vector)->m_used; }

int32_t ByteVectorReserve(void* vector, uint32_t count) {
  return static_cast<cByteVector*>(vector)->reserve(count);
}

// Shrinking only lowers the count: from 10 to 4, the bytes stay where they are. Growing from 4 to
// 10 reserves 10 and zeroes bytes 4 to 9, so new elements never show old content. A failed reserve
// returns its error with the count unchanged.
int32_t ByteVectorResize(void* vector, uint32_t count) {
  auto* bytes = static_cast<cByteVector*>(vector);
  const uint32_t used = bytes->m_used;
  if (count <= used) {
    bytes->m_used = count;
    return qvr::records::kOk;
  }
  const int32_t reserved = bytes->reserve(count);
  if (reserved < 0) return reserved;
  std::memset(bytes->m_data + used, 0, count - used);
  bytes->m_used = count;
  return qvr::records::kOk;
}

std::once_flag g_byteVectorOpsOnce;

void FillByteVectorOps() {
  std::call_once(g_byteVectorOpsOnce, [] {
    g_byteVectorOps.at = &ByteVectorAt;
    g_byteVectorOps.size = &ByteVectorSize;
    g_byteVectorOps.resize = &ByteVectorResize;
    g_byteVectorOps.reserve = &ByteVectorReserve;
  });
}

// Static nodes spare the list any allocation, so registration cannot fail for lack of memory.
cSerDescriptorNode g_gnxProxySettingsNode = {nullptr, nullptr};
cSerDescriptorNode g_yvCategoriesNode = {nullptr, nullptr};
cSerDescriptorNode g_connectorSettingsNode = {nullptr, nullptr};

// A node may be pushed once only: pushing the current head again would make it its own successor,
// and a walk of the list would never end.
void PushFront(cSerDescriptorNode& node, const cSerDescriptor& descriptor) {
  node.descriptor = &descriptor;
  node.next = g_serDescriptorList;
  g_serDescriptorList = &node;
}

// Module initialisation: the byte-vector table (asked for by both records
// that have a byte vector), the descriptor pointers and the list.
struct Registration {
  // Only addresses in the descriptor table are taken, so it does not matter that the table is
  // defined further down. The second request for the byte-vector operations does nothing, thanks
  // to the once flag.
  Registration() {
    FillByteVectorOps();
    g_pGnxProxySettingsDescriptor = &g_connectorSerDescriptors[0];
    PushFront(g_gnxProxySettingsNode, g_connectorSerDescriptors[0]);
    FillByteVectorOps();
    g_pYvCategoriesDescriptor = &g_connectorSerDescriptors[1];
    PushFront(g_yvCategoriesNode, g_connectorSerDescriptors[1]);
    g_pConnectorSettingsDescriptor = &g_connectorSerDescriptors[2];
    PushFront(g_connectorSettingsNode, g_connectorSerDescriptors[2]);
  }
} g_registration;

}  // namespace

// The order is tied to the indexes 0, 1 and 2 used at registration. Swapping entries here alone
// would make Create use another record's size and factory.
const cSerDescriptor g_connectorSerDescriptors[3] = {
    SER_DESCRIPTOR(cGnxProxySettings, kGnxProxySettingsFields, g_gnxProxySettingsFactory),
    SER_DESCRIPTOR(cYvCategories, kYvCategoriesFields, g_yvCategoriesFactory),
    SER_DESCRIPTOR(cConnectorSettings, kConnectorSettingsFields, g_connectorSettingsFactory),
};
