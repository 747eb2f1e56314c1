// Params an agent writes to the connector, built the way the agent builds
// them: a list of one element under a name, the agent's own firewall ports,
// the GNX proxy section. Each returns a new Params, one reference for the
// caller. Any thread.
#pragma once

#include "sdk/agent/zqpar.h"

namespace qvr::test {

inline void SetInt(ZQPAR::Params* params, const wchar_t* name, long number) {
  ZQPAR::IntValue* value = nullptr;
  ZQPAR::CreateValue(number, &value);
  params->SetValue(name, value);
  value->Release();
}

// Params holding, under `name`, an array of the one element given (which it
// takes over).
inline ZQPAR::Params* WithOneElement(const wchar_t* name, ZQPAR::Params* element) {
  ZQPAR::ValuesFactory* factory = nullptr;
  ZQPAR_CreateValuesFactory(&factory);
  ZQPAR::ArrayValue* list = nullptr;
  factory->CreateArrayValue(&list);
  factory->Release();
  list->SetSize(1);
  ZQPAR::ParamsValue* item = nullptr;
  ZQPAR::CreateValue(element, &item);
  list->SetAt(0, item);
  item->Release();
  element->Release();
  ZQPAR::Params* params = nullptr;
  ZQPAR_CreateParams(&params);
  params->AddValue(name, list);
  list->Release();
  return params;
}

// The agent's port list: one TCP port, in.
inline ZQPAR::Params* OnePort(long port) {
  ZQPAR::Params* element = nullptr;
  ZQPAR_CreateParams(&element);
  for (const auto& value : {std::pair<const wchar_t*, long>{L"port_type", 1}, {L"port", port}, {L"direction", 1}})
    SetInt(element, value.first, value.second);
  return WithOneElement(L"ports", element);
}

// The agent's GNX proxy section: one proxy.
inline ZQPAR::Params* GnxSection() {
  ZQPAR::Params* element = nullptr;
  ZQPAR_CreateParams(&element);
  ZQPAR::StringValue* address = nullptr;
  ZQPAR::CreateValue(L"gnx.example", &address);
  element->AddValue(L"address", address);
  address->Release();
  ZQPAR::BinaryValue* cert = nullptr;
  ZQPAR::CreateValue("CERT", 4, &cert);
  element->AddValue(L"cert", cert);
  cert->Release();
  for (const auto& value : {std::pair<const wchar_t*, long>{L"tcp_port", 443},
                            {L"udp_port", 53},
                            {L"key_type", 2},
                            {L"key_id", 7},
                            {L"create_time", 1000},
                            {L"ttl", 3600}})
    SetInt(element, value.first, value.second);
  return WithOneElement(L"gnx_proxy_list", element);
}

}  // namespace qvr::test
