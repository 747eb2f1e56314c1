/*
 * Flattens a list of recovery records into one byte string, in the form [additional
 * data|key|device name|digit] for each record, with nothing between records. Each Serialize call
 * first passes through the module's shared state, which counts it and may hand back an injected
 * failure before a byte is written.
 */
#include "testbed/modules/service/recovery_data_serializer.h"

#include "ruk/object.h"
#include "testbed/modules/module_support.h"
#include "testbed/modules/service/service_state.h"

namespace qvr::testbed {
namespace {

// The recovery-data serializer (control.h gives its form).
class RecoveryDataSerializer : public IRecoveryDataSerializer {
 public:
  using Interfaces = ruk::InterfaceList<IRecoveryDataSerializer>;

  ruk::result_t Reserved3() override { return ruk::eNotImplemented; }
  ruk::result_t Reserved4() override { return ruk::eNotImplemented; }
  ruk::result_t Serialize(const ruk::vector_t<data_protection::facade::FdeRecoveryData>& data,
                          ruk::vector_t<uint8_t>& bytes) override {
    const ruk::result_t injected = TheState().SerializeStep();
    if (injected < 0) return injected;
    try {
      for (const auto& record : data) {
        Put(bytes, "[");
        bytes.append(record.additionalData.begin(), record.additionalData.end());
        Put(bytes, "|");
        bytes.append(record.key.begin(), record.key.end());
        Put(bytes, "|");
        // Each character gives one byte, its low eight bits.
        for (uint32_t i = 0; i < record.deviceName.size(); ++i)
          bytes.push_back(static_cast<uint8_t>(record.deviceName.c_str()[i]));
        Put(bytes, "|");
        // One digit keeps the field one byte wide: a device type of 13 is written as '3'.
        bytes.push_back(static_cast<uint8_t>('0' + record.deviceType % 10));
        Put(bytes, "]");
      }
    } catch (...) {
      // Bytes appended before the exception stay in the output.
      return ruk::eOutOfMemory;
    }
    return ruk::sOk;
  }

 private:
  static void Put(ruk::vector_t<uint8_t>& bytes, const char* text) {
    for (; *text != 0; ++text) bytes.push_back(static_cast<uint8_t>(*text));
  }
};

}  // namespace

IRecoveryDataSerializer* NewRecoveryDataSerializer() { return New<RecoveryDataSerializer, IRecoveryDataSerializer>(); }

}  // namespace qvr::testbed
