/*
 * Runs the trace stream against a recording tracer and checks the text it writes, how many writes
 * reach the tracer, and the level and size of each buffer it asks for. Streams that have a tracer
 * live in an inner scope, and the tracer is inspected after that scope has ended, so the checks
 * see what remains once the stream is destroyed. The refusal tests set `refuseFrom`, which counts
 * buffer requests from 1.
 */
#include "ruk/trace_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/ruk/ruk_fakes.h"

namespace ruk {
namespace {

using test::MakeObject;
using test::RecordingTracer;

class TraceStreamTest : public test::RukTest {};

std::string Line(const std::function<void(trace_stream_t&)>& write) {
  auto tracer = MakeObject<RecordingTracer>();
  {
    trace_stream_t stream(tracer.get(), 300);
    write(stream);
  }
  EXPECT_EQ(1, tracer->writes);
  return tracer->lines.empty() ? std::string("<none>") : tracer->lines[0].second;
}

struct IntCase {
  const char* name;
  std::function<void(trace_stream_t&)> write;
  const char* text;
};

// Where these differ from a standard ostream: the base prefix is put on zero too, giving "0x0" and
// "00", and std::uppercase has no effect, so 171 = 10 * 16 + 11 stays "ab". A negative value in
// hex shows its 32-bit two's complement form.
const IntCase kIntegers[] = {
    {"hex", [](trace_stream_t& s) { s << std::hex << 255; }, "ff"},
    {"hex showbase", [](trace_stream_t& s) { s << std::hex << std::showbase << 255; }, "0xff"},
    {"oct showbase", [](trace_stream_t& s) { s << std::oct << std::showbase << 255; }, "0377"},
    {"negative decimal", [](trace_stream_t& s) { s << -5; }, "-5"},
    {"negative hex", [](trace_stream_t& s) { s << std::hex << -1; }, "ffffffff"},
    {"zero", [](trace_stream_t& s) { s << 0; }, "0"},
    {"zero hex showbase", [](trace_stream_t& s) { s << std::hex << std::showbase << 0; }, "0x0"},
    {"zero oct showbase", [](trace_stream_t& s) { s << std::oct << std::showbase << 0; }, "00"},
    {"decimal showbase", [](trace_stream_t& s) { s << std::showbase << 10; }, "10"},
    {"back to dec", [](trace_stream_t& s) { s << std::hex << 16 << " " << std::dec << 16; }, "10 16"},
    {"minimum", [](trace_stream_t& s) { s << static_cast<std::int32_t>(0x80000000u); }, "-2147483648"},
    {"other manipulators", [](trace_stream_t& s) { s << std::boolalpha << std::uppercase << std::hex << 171; }, "ab"},
};

TEST_F(TraceStreamTest, WritesIntegersByTheFlags) {
  for (const IntCase& c : kIntegers) EXPECT_EQ(c.text, Line(c.write)) << c.name;
}

TEST_F(TraceStreamTest, OpensAtTheLevelWithA512ByteBuffer) {
  auto tracer = MakeObject<RecordingTracer>();
  {
    trace_stream_t stream(tracer.get(), 300);
    EXPECT_EQ(trace_stream_t::kSkipWs | trace_stream_t::kDec, stream.flags());
    stream << "text " << std::string("and more");
  }
  ASSERT_EQ(1u, tracer->bufferCalls.size());
  EXPECT_EQ(300u, tracer->bufferCalls[0].level);
  EXPECT_EQ(512u, tracer->bufferCalls[0].size);
  ASSERT_EQ(1u, tracer->lines.size());
  EXPECT_EQ("text and more", tracer->lines[0].second);
}

// 500 characters fit the first 512 bytes. 100 more make 600, so the buffer doubles to 1024. With
// 3000 more the length is 3600, beyond a doubling to 2048, so exactly 3600 is requested. Both
// enlargements must carry the whole text along.
TEST_F(TraceStreamTest, EnlargesWithLevel1000) {
  auto tracer = MakeObject<RecordingTracer>();
  const std::string first(500, 'a');
  const std::string second(100, 'b');
  const std::string third(3000, 'c');
  {
    trace_stream_t stream(tracer.get(), 400);
    stream << first << second << third;
  }
  ASSERT_EQ(3u, tracer->bufferCalls.size());
  EXPECT_EQ(1000u, tracer->bufferCalls[1].level);
  EXPECT_EQ(1024u, tracer->bufferCalls[1].size);  // twice the capacity
  EXPECT_EQ(3600u, tracer->bufferCalls[2].size);  // length + k
  ASSERT_EQ(1u, tracer->lines.size());
  EXPECT_EQ(first + second + third, tracer->lines[0].second);
}

// Two values are written but one request is counted: a stream refused at the start does not ask
// again.
TEST_F(TraceStreamTest, RefusedFirstBufferWritesNothing) {
  auto tracer = MakeObject<RecordingTracer>();
  tracer->refuseFrom = 1;
  {
    trace_stream_t stream(tracer.get(), 300);
    stream << "dropped" << 5;
  }
  EXPECT_EQ(1u, tracer->bufferCalls.size());
  EXPECT_EQ(0, tracer->writes);
}

// The first 512 bytes are granted and the enlargement for 600 characters is refused, which sets
// the length back to 0. "after" would fit in 512 bytes, yet it causes a third request, refused as
// well. An empty line is still written, unlike after a refused first buffer.
TEST_F(TraceStreamTest, RefusedEnlargementDropsTheLineSoFarAndAsksAgain) {
  auto tracer = MakeObject<RecordingTracer>();
  tracer->refuseFrom = 2;
  {
    trace_stream_t stream(tracer.get(), 300);
    stream << std::string(600, 'x');
    EXPECT_EQ(0u, stream.length());
    stream << "after";
  }
  ASSERT_EQ(3u, tracer->bufferCalls.size());
  EXPECT_EQ(1000u, tracer->bufferCalls[2].level);
  ASSERT_EQ(1u, tracer->lines.size());
  EXPECT_EQ("", tracer->lines[0].second);
}

TEST_F(TraceStreamTest, NoTracerDropsEverything) {
  trace_stream_t stream(nullptr, 300);
  stream << "nothing" << 1;
  EXPECT_EQ(0u, stream.length());
}

}  // namespace
}  // namespace ruk
