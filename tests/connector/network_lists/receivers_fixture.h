// What the tests of the list receivers share: a receiver made as the product
// link makes it (on a locator with an allocator), the recording agent
// notifier, the bound simulated framework with its traces, and the
// published events as text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connector/encryption/encryption_event_receivers.h"
#include "connector/network_lists/app_ctrl_event_receivers.h"
#include "connector/network_lists/threat_events_receiver.h"
#include "ruk/object.h"
#include "testbed/agent/recording_notifier.h"
#include "tests/connector/network_lists/params_text.h"
#include "tests/ruk/ruk_fakes.h"
#include "tests/support/bound_framework.h"
#include "tests/support/trace_texts.h"

namespace qvr::test {

// One PublishEvent call: its type and its Params as text.
struct Published {
  std::wstring type;
  std::wstring params;
  bool operator==(const Published& other) const { return type == other.type && params == other.params; }
};

inline std::ostream& operator<<(std::ostream& out, const Published& p) {
  return out << std::string(p.type.begin(), p.type.end()) << " {" << std::string(p.params.begin(), p.params.end())
             << "}";
}

template <class Receiver>
class ReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    framework_ = VdTestControl();
    framework_->ClearTraceLines();
    ASSERT_EQ(ruk::sOk, (ruk::Object<Receiver, ruk::LocatorObjectFactory>::CreateInstance(world_.locator.get(),
                                                                                          receiver_.Ref())));
    receiver_->SetNotifier(&notifier_);
  }

  std::vector<Published> Events() {
    std::vector<Published> events;
    for (const auto& call : notifier_.CallsOf("PublishEvent"))
      events.push_back({call.text, call.params ? ParamsText(call.params.get()) : L"(none)"});
    return events;
  }

  std::vector<std::string> TraceTexts() { return qvr::test::TraceTexts(framework_); }

  BoundFramework bound_;
  velda::testbed::Control* framework_ = nullptr;
  ruk::test::LocatorWorld world_;
  qvr::testbed::agent::RecordingNotifier notifier_;
  ruk::objptr_t<Receiver> receiver_;
};

}  // namespace qvr::test
