// The agent's firewall ports on a started product link: each port element
// as the packet rule the product's intrusion prevention component receives,
// input with no usable ports, the kept list answering the product's request
// with and without a Task Manager, across a reconnect and a stop, a link
// that is not started, a component that refuses the rules, and setups from
// agent threads meeting the product's requests.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/records/firewall_records.h"
#include "testbed/velda/product/hips_control.h"
#include "tests/connector/product_link/category_params.h"
#include "tests/connector/product_link/connection_watch_fixture.h"
#include "tests/connector/product_link/message_link_fixture.h"

namespace qvr::test {
namespace {

using velda::testbed::AgentFirewallSettingsCopy;
using velda::testbed::FwPacketRuleCopy;

// Has to differ from each value the tables pass as real input: NegativePortSkipped gives -1 as a
// port, so -1 could not stand for an absent key.
constexpr long kMissing = -0x7FFF;

// One element of "ports"; kMissing leaves the key out.
struct Port {
  // In the tables only 1 yields a TCP rule; 0, 2, 5 and a missing key all yield UDP.
  long type;
  long port;
  // 1 is in, 2 is out, 3 is both ways. With 0 or no key the rule is the same as for 3, but the
  // traced line ends after the port without a direction word.
  long direction;
};

// Builds an element from just the fields that are set, so one helper serves both complete elements
// and those with gaps. Present keys are written as ints, the type the link accepts;
// ValuesOfAnotherTypeCountAsMissing shows what happens to others.
Ref<ZQPAR::Params> PortElement(const Port& p) {
  Ref<ZQPAR::Params> element = NewParams();
  if (p.type != kMissing) PutInt(element.get(), L"port_type", p.type);
  if (p.port != kMissing) PutInt(element.get(), L"port", p.port);
  if (p.direction != kMissing) PutInt(element.get(), L"direction", p.direction);
  return element;
}

// Wraps the elements in a params object under "ports", in the order given, which InOrder relies
// on. An empty vector still writes the key, with an array of no items, and so differs from params
// without the key.
Ref<ZQPAR::Params> PortsParams(const std::vector<Port>& ports) {
  // Holds the references while items carries only raw pointers, so it must outlive the PutArray
  // call below.
  std::vector<Ref<ZQPAR::Params>> elements;
  std::vector<ZQPAR::Params*> items;
  for (const Port& p : ports) {
    elements.push_back(PortElement(p));
    items.push_back(elements.back().get());
  }
  Ref<ZQPAR::Params> params = NewParams();
  PutArray(params.get(), L"ports", items);
  return params;
}

// The product's receiver procedure, as the framework calls the connector's.
velda::result_t Receive(void* context, uint32_t msgClass, uint32_t msgId, velda::IObject* object,
                        velda::IObject* msgContext, void* receivePoint, void* buffer, uint32_t* size) {
  // The framework's signature passes the context and the receive point as void pointers, while the
  // connector's procedure takes objects. Only those two are cast; the result goes back unchanged,
  // so the product sees exactly what the connector answered.
  return ProductMessageReceiver(static_cast<velda::IObject*>(context), msgClass, msgId, object, msgContext,
                                static_cast<velda::IObject*>(receivePoint), buffer, size);
}

// The direction number depends on the protocol. For TCP (6) in is 4 and out is 5; for UDP (17) in
// is 1 and out is 2; both ways or unspecified is 3 for either.
struct RuleWant {
  uint8_t protocol;
  uint32_t direction;
  uint16_t port;
};

class FirewallRulesTest : public MessageLinkTest {
 public:
  void SetUp() override {
    MessageLinkTest::SetUp();
    hips_ = control_->Hips();
    // Must follow the base SetUp, since it needs link_ and product_. From here a request made
    // through hips_ travels by way of Receive to the connector.
    product_->SetMessageReceiver(&Receive, link_->Receiver());
  }
  void TearDown() override {
    // The receiver is taken away before the base teardown so the product keeps no pointer into a
    // link that is going. The null check covers a SetUp that ended before product_ was set.
    if (product_ != nullptr) product_->SetMessageReceiver(nullptr, nullptr);
    MessageLinkTest::TearDown();
  }

  // The product's request answered: the rules that came back in place of
  // its own one.
  std::vector<FwPacketRuleCopy> Requested() {
    AgentFirewallSettingsCopy answer{};
    // The second argument is how many rules of its own the product puts in the request. The return
    // value is no rule count: it is 1 here and also when three rules are passed.
    EXPECT_EQ(1, hips_->RequestAgentRules(&answer, 1));
    return answer.packetRules;
  }

  // The ASSERT macros return from this helper only, so a mismatch ends the comparison but the
  // calling test runs on. The index is streamed into each message to tell which rule differed.
  static void ExpectRules(const std::vector<RuleWant>& want, const std::vector<FwPacketRuleCopy>& got) {
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); ++i) {
      const FwPacketRuleCopy& rule = got[i];
      EXPECT_EQ(want[i].protocol, rule.protocol) << i;
      EXPECT_EQ(want[i].direction, rule.direction) << i;
      // Ports are held as ranges, and a single port is a range whose two ends are equal: port 80
      // must arrive as the one pair 80, 80.
      ASSERT_EQ(1u, rule.firstPorts.size()) << i;
      EXPECT_EQ(want[i].port, rule.firstPorts[0].first) << i;
      EXPECT_EQ(want[i].port, rule.firstPorts[0].second) << i;
      EXPECT_EQ(2u, rule.flags) << i;
      EXPECT_EQ(0xFF, rule.packetByte1) << i;
      EXPECT_EQ(0, rule.packetByte2) << i;
      // The rest of a default base rule.
      EXPECT_EQ(L"", rule.name) << i;
      EXPECT_EQ(1u, rule.values[0]) << i;
      for (int v = 1; v < 6; ++v) EXPECT_EQ(0u, rule.values[v]) << i;
      // The three counts are unsigned, so one comparison of their sum with 0 covers them all.
      EXPECT_EQ(0u, rule.firstAddresses + rule.secondPorts + rule.secondAddresses) << i;
      EXPECT_EQ(0xFF, rule.byteValue) << i;
      EXPECT_EQ(1u, rule.lastValue) << i;
    }
  }

  // The record as this link sends it, but for its rules.
  static void ExpectSettingsFrame(const AgentFirewallSettingsCopy& sent) {
    EXPECT_EQ(0xEE5D5000u, sent.serid);
    EXPECT_TRUE(sent.masksZero);
    EXPECT_TRUE(sent.holderEmpty);
    EXPECT_EQ(1u, sent.flag);
    EXPECT_EQ(2u, sent.mode);
    EXPECT_EQ(0u, sent.appRules);
    EXPECT_EQ(0u, sent.networks);
    EXPECT_EQ(1u, sent.values[0]);
    EXPECT_EQ(1u, sent.values[1]);
    EXPECT_EQ(1440u, sent.values[2]);
    EXPECT_EQ(0u, sent.values[3]);
  }

  velda::testbed::HipsControl* hips_ = nullptr;
};

const char kSetupLine[] = "400 CON\tSetup firewall rules for nodar...";
const char kSentOk[] = "400 CON\t firewall rules for nodar was sent to HIPS, and the result code was: 0x00000000";

// rules and portLines may differ in length, because a skipped port leaves a line in the trace but
// no rule.
struct PortCase {
  const char* name;
  std::vector<Port> ports;
  std::vector<RuleWant> rules;
  std::vector<std::string> portLines;
};

// GoogleTest finds this overload by argument lookup and prints the case name in failures instead
// of the raw bytes of the struct.
void PrintTo(const PortCase& c, std::ostream* out) { *out << c.name; }

// Mind the two orders: a port is type, port, direction, while a wanted rule is protocol,
// direction, port. So {1, 443, 2} becomes {6, 5, 443}. Port 0 from a missing key makes a rule,
// whereas numbers below 0 or above 65535 are dropped with a warning line, and the ports after them
// are still handled.
const PortCase kPortCases[] = {
    {"TcpInbound", {{1, 80, 1}}, {{6, 4, 80}}, {"400 CON\t\tTCP:80 in"}},
    {"UdpBothWays", {{2, 53, 3}}, {{17, 3, 53}}, {"400 CON\t\tUDP:53 inout"}},
    {"EmptyElement", {{kMissing, kMissing, kMissing}}, {{17, 3, 0}}, {"400 CON\t\tUDP:0 "}},
    {"TcpOutbound", {{1, 443, 2}}, {{6, 5, 443}}, {"400 CON\t\tTCP:443 out"}},
    {"TcpNoDirection", {{1, 22, 0}}, {{6, 3, 22}}, {"400 CON\t\tTCP:22 "}},
    {"UdpInbound", {{0, 7, 1}}, {{17, 1, 7}}, {"400 CON\t\tUDP:7 in"}},
    {"UdpOutbound", {{5, 9, 2}}, {{17, 2, 9}}, {"400 CON\t\tUDP:9 out"}},
    {"HighestPort", {{1, 65535, 3}}, {{6, 3, 65535}}, {"400 CON\t\tTCP:65535 inout"}},
    // 65616 would open 80 and -1 65535: both are left out.
    {"PortAbove65535Skipped",
     {{1, 65616, 1}, {1, 81, 1}},
     {{6, 4, 81}},
     {"300 CON\t\tTCP:65616 is not a port number and is skipped", "400 CON\t\tTCP:81 in"}},
    // 65536 would open port 0.
    {"Port65536Skipped", {{1, 65536, 1}}, {}, {"300 CON\t\tTCP:65536 is not a port number and is skipped"}},
    {"Port65535Kept", {{2, 65535, 3}}, {{17, 3, 65535}}, {"400 CON\t\tUDP:65535 inout"}},
    {"NegativePortSkipped", {{2, -1, 1}}, {}, {"300 CON\t\tUDP:-1 is not a port number and is skipped"}},
    {"InOrder",
     {{1, 80, 1}, {2, 53, 3}, {1, 8080, 2}},
     {{6, 4, 80}, {17, 3, 53}, {6, 5, 8080}},
     {"400 CON\t\tTCP:80 in", "400 CON\t\tUDP:53 inout", "400 CON\t\tTCP:8080 out"}},
};

class PortTableTest : public FirewallRulesTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortTableTest, EachPortBecomesOnePacketRuleSentToHips) {
  const PortCase& c = GetParam();
  // Rules are sent only while a Task Manager is attached; without this call the list would be kept
  // but SettingsReceived would stay empty.
  AttachTaskManager();
  link_->SetupNodarFirewallRules(PortsParams(c.ports).get());

  const std::vector<AgentFirewallSettingsCopy> sent = hips_->SettingsReceived();
  ASSERT_EQ(1u, sent.size());
  ExpectSettingsFrame(sent[0]);
  ExpectRules(c.rules, sent[0].packetRules);
  // The whole trace is compared, so order counts: the setup line, then one line per port as it is
  // handled, then the result of the send. When all ports are skipped the send and its line still
  // follow.
  std::vector<std::string> lines = {kSetupLine};
  lines.insert(lines.end(), c.portLines.begin(), c.portLines.end());
  lines.push_back(kSentOk);
  EXPECT_EQ(lines, ConnectorLines());
  // One message of the agent firewall settings class, id 0, no context.
  const std::vector<velda::testbed::ProductMessage> messages = product_->Messages();
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ(0x2A63732Eu, messages[0].msgClass);
  EXPECT_EQ(0u, messages[0].msgId);
  EXPECT_EQ(nullptr, messages[0].context);
  EXPECT_EQ(velda::testbed::ProductMessage::kRecord, messages[0].payload);
  // The same rules answer the product's request.
  ExpectRules(c.rules, Requested());
}

// GoogleTest needs parameter names that are unique and made of letters, digits and underscores, so
// new cases have to be named accordingly.
INSTANTIATE_TEST_SUITE_P(Ports, PortTableTest, ::testing::ValuesIn(kPortCases),
                         [](const ::testing::TestParamInfo<PortCase>& info) { return info.param.name; });

// Text "1" and a long 80 are not converted to ints. The element is treated like EmptyElement in
// the port table and gives the rule {17, 3, 0}.
TEST_F(FirewallRulesTest, ValuesOfAnotherTypeCountAsMissing) {
  AttachTaskManager();
  Ref<ZQPAR::Params> element = NewParams();
  PutString(element.get(), L"port_type", L"1");
  PutLong(element.get(), L"port", 80);
  PutString(element.get(), L"direction", L"1");
  Ref<ZQPAR::Params> params = NewParams();
  PutArray(params.get(), L"ports", {element.get()});
  link_->SetupNodarFirewallRules(params.get());
  ExpectRules({{17, 3, 0}}, Requested());
}

// Input without a usable port, after a call that kept one rule.
struct NoPortsCase {
  const char* name;
  // A function rather than a ready object, so the params are created inside the running test,
  // after SetUp, and not during the initialisation of the static table.
  std::function<Ref<ZQPAR::Params>()> make;
};

void PrintTo(const NoPortsCase& c, std::ostream* out) { *out << c.name; }

// Each of these gives no rule at all. That separates a null element from an element without keys,
// which does produce a UDP rule for port 0.
const NoPortsCase kNoPorts[] = {
    {"NullParams", [] { return Ref<ZQPAR::Params>(); }},
    {"NoPortsValue", [] { return NewParams(); }},
    {"PortsNotAnArray",
     [] {
       Ref<ZQPAR::Params> p = NewParams();
       PutInt(p.get(), L"ports", 80);
       return p;
     }},
    {"PortsAParams",
     [] {
       Ref<ZQPAR::Params> p = NewParams();
       PutParams(p.get(), L"ports", PortElement({1, 80, 1}).get());
       return p;
     }},
    {"NullElement",
     [] {
       Ref<ZQPAR::Params> p = NewParams();
       PutArray(p.get(), L"ports", {nullptr});
       return p;
     }},
    {"EmptyArray", [] { return PortsParams({}); }},
};

class NoPortsTest : public FirewallRulesTest, public ::testing::WithParamInterface<NoPortsCase> {};

TEST_P(NoPortsTest, TheListBecomesEmptyAndAnEmptyListIsStillSent) {
  AttachTaskManager();
  // Keeps one rule first, so that an empty list afterwards proves the second call replaced it
  // rather than that nothing was ever kept.
  link_->SetupNodarFirewallRules(PortsParams({{1, 80, 1}}).get());
  control_->ClearTraceLines();
  Ref<ZQPAR::Params> params = GetParam().make();
  link_->SetupNodarFirewallRules(params.get());

  const std::vector<AgentFirewallSettingsCopy> sent = hips_->SettingsReceived();
  // Only the trace was cleared between the calls, so both sends are counted and the empty one is
  // at index 1.
  ASSERT_EQ(2u, sent.size());
  ExpectSettingsFrame(sent[1]);
  EXPECT_TRUE(sent[1].packetRules.empty());
  EXPECT_EQ((std::vector<std::string>{kSetupLine, kSentOk}), ConnectorLines());
  EXPECT_TRUE(Requested().empty());
}

INSTANTIATE_TEST_SUITE_P(Input, NoPortsTest, ::testing::ValuesIn(kNoPorts),
                         [](const ::testing::TestParamInfo<NoPortsCase>& info) { return info.param.name; });

TEST_F(FirewallRulesTest, WithoutATaskManagerNothingIsSentButTheProductsRequestGetsTheRules) {
  link_->SetupNodarFirewallRules(PortsParams({{1, 80, 1}, {2, 53, 3}}).get());
  EXPECT_TRUE(hips_->SettingsReceived().empty());
  EXPECT_TRUE(product_->Messages().empty());
  // The result line is absent because no send was tried; the setup and port lines are traced
  // regardless of the Task Manager.
  EXPECT_EQ((std::vector<std::string>{kSetupLine, "400 CON\t\tTCP:80 in", "400 CON\t\tUDP:53 inout"}),
            ConnectorLines());
  // The request's own rule is replaced by the two kept ones.
  ExpectRules({{6, 4, 80}, {17, 3, 53}}, Requested());
}

TEST_F(FirewallRulesTest, AnEmptyKeptListEmptiesTheRequest) {
  AgentFirewallSettingsCopy answer{};
  // Three own rules go in and none come out: with nothing set up since the start, the answer still
  // replaces what the product put there.
  EXPECT_EQ(1, hips_->RequestAgentRules(&answer, 3));
  EXPECT_TRUE(answer.packetRules.empty());
}

TEST_F(FirewallRulesTest, TheListSurvivesAReconnectAndAStopEmptiesIt) {
  AttachTaskManager();
  link_->SetupNodarFirewallRules(PortsParams({{1, 3389, 1}}).get());
  DetachTaskManager();
  link_->OnDisconnect();
  // Asked with no Task Manager attached, so the answer can only come from the list the link kept.
  ExpectRules({{6, 4, 3389}}, Requested());
  AttachTaskManager();
  ExpectRules({{6, 4, 3389}}, Requested());
  DetachTaskManager();

  link_->DeinitProductConnector();
  StartLink();
  // Registered again after the new start, so that the empty answer comes from the link and not
  // from a request that reached no receiver.
  product_->SetMessageReceiver(&Receive, link_->Receiver());
  EXPECT_TRUE(Requested().empty());
}

TEST_F(FirewallRulesTest, WhileNotStartedNothingIsKeptSentOrTraced) {
  link_->DeinitProductConnector();
  product_->SetMessageReceiver(nullptr, nullptr);
  // Counted after the stop and the removal of the receiver, so the only thing between the two
  // counts is the call under test. Its temporary params are released at the end of that statement.
  const size_t blocks = control_->LiveHeapBlocks();
  control_->ClearTraceLines();
  control_->ClearCalls();
  link_->SetupNodarFirewallRules(PortsParams({{1, 80, 1}}).get());
  EXPECT_EQ(blocks, control_->LiveHeapBlocks());
  EXPECT_TRUE(control_->TraceLines().empty());
  EXPECT_TRUE(control_->Calls().empty());

  // Nor did the call before the start leave a rule for the product.
  StartLink();
  product_->SetMessageReceiver(&Receive, link_->Receiver());
  EXPECT_TRUE(Requested().empty());
}

TEST_F(FirewallRulesTest, ARefusingComponentIsTracedAndTheRulesAreKept) {
  AttachTaskManager();
  control_->Fail("hips.settings", static_cast<velda::result_t>(0x8000004C));
  link_->SetupNodarFirewallRules(PortsParams({{1, 80, 1}}).get());
  // A refused record is not listed as received, so the refusal shows only in the traced result
  // code.
  EXPECT_TRUE(hips_->SettingsReceived().empty());
  EXPECT_EQ((std::vector<std::string>{kSetupLine, "400 CON\t\tTCP:80 in",
                                      "400 CON\t firewall rules for nodar was sent to HIPS, and the result code was: "
                                      "0x8000004c"}),
            ConnectorLines());
  ExpectRules({{6, 4, 80}}, Requested());
}

TEST_F(FirewallRulesTest, AgentSetupsMeetTheProductsRequestsAndEveryAnswerIsOneWholeList) {
  AttachTaskManager();
  constexpr int kThreads = 3;
  constexpr int kRounds = 15;
  // Thread t keeps t + 1 rules with the ports 1000 t + 1, 1000 t + 2, ...
  std::vector<std::thread> agents;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run; the rest is shared
    // by reference and outlives them, as they are joined below.
    agents.emplace_back([&, t] {
      std::vector<Port> ports;
      // The thread number can be read back from any port: thread 2 sets 2001, 2002 and 2003, and
      // 2001 / 1000 is 2, which calls for 3 rules.
      for (int i = 0; i <= t; ++i) ports.push_back({1, 1000 * t + i + 1, 1});
      for (int r = 0; r < kRounds; ++r) link_->SetupNodarFirewallRules(PortsParams(ports).get());
    });
  }
  std::vector<std::vector<FwPacketRuleCopy>> answers;
  // Thirty requests run on the test's own thread while the agents set up theirs; the answers are
  // checked after the join.
  for (int r = 0; r < kRounds * 2; ++r) answers.push_back(Requested());
  for (std::thread& agent : agents) agent.join();

  for (const std::vector<FwPacketRuleCopy>& rules : answers) {
    if (rules.empty()) continue;  // between a setup's clear and its rebuild
    ASSERT_FALSE(rules[0].firstPorts.empty());
    const int t = rules[0].firstPorts[0].first / 1000;
    ASSERT_EQ(static_cast<size_t>(t + 1), rules.size());
    for (size_t i = 0; i < rules.size(); ++i) {
      ASSERT_EQ(1u, rules[i].firstPorts.size());
      EXPECT_EQ(1000 * t + static_cast<int>(i) + 1, rules[i].firstPorts[0].first);
    }
  }
  // Every send carried one whole list as well.
  const std::vector<AgentFirewallSettingsCopy> sent = hips_->SettingsReceived();
  // Three threads with 15 rounds make 45 sends: none may be lost or merged.
  ASSERT_EQ(static_cast<size_t>(kThreads * kRounds), sent.size());
  for (const AgentFirewallSettingsCopy& settings : sent) {
    // Stricter than for the answers above: a request may see an empty list, a send may not, as
    // each thread sends at least one rule.
    ASSERT_FALSE(settings.packetRules.empty());
    const int t = settings.packetRules[0].firstPorts[0].first / 1000;
    EXPECT_EQ(static_cast<size_t>(t + 1), settings.packetRules.size());
  }
}

// A link the connector task connects: the rules are sent on the Task
// Manager the connect holds, and the product's request reaches the receiver
// registered for its class, before and after the product goes and comes back.
class ConnectedFirewallRulesTest : public ConnectionWatch {};

TEST_F(ConnectedFirewallRulesTest, TheRegisteredReceiverAnswersTheRequestAcrossAReconnect) {
  Start();
  ASSERT_TRUE(link_->Connected());
  velda::testbed::HipsControl* hips = control_->Hips();
  link_->SetupNodarFirewallRules(PortsParams({{1, 80, 1}, {2, 53, 3}}).get());
  ASSERT_EQ(1u, hips->SettingsReceived().size());
  EXPECT_EQ(2u, hips->SettingsReceived()[0].packetRules.size());

  AgentFirewallSettingsCopy answer{};
  EXPECT_EQ(1, hips->RequestAgentRules(&answer, 1));
  EXPECT_EQ(2u, answer.packetRules.size());

  // No setup is repeated after the product comes back, so the rules in the second answer must be
  // those kept from before.
  product_->Kill();
  Passes(1);
  ASSERT_FALSE(link_->Connected());
  product_->Revive();
  Passes(1);
  ASSERT_TRUE(link_->Connected());
  // Emptied so that the two rules of the first answer cannot satisfy the checks on the second.
  answer = {};
  EXPECT_EQ(1, hips->RequestAgentRules(&answer, 1));
  ASSERT_EQ(2u, answer.packetRules.size());
  EXPECT_EQ(80, answer.packetRules[0].firstPorts[0].first);
  EXPECT_EQ(53, answer.packetRules[1].firstPorts[0].first);
}

}  // namespace
}  // namespace qvr::test
