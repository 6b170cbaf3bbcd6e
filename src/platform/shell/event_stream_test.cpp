/*
 * Checks the event text format and one fan-out through its whole life: delivery, unsubscribing,
 * closing and the final wait for empty. The steps share one EventFanout, so their order matters.
 */
#include "platform/shell/event_stream.h"

#include <gtest/gtest.h>

#include <thread>

namespace lumivane::platform {
namespace {

using namespace std::chrono_literals;

TEST(FormatServerSentEvent, OneDataLinePerPayloadLine) {
  struct Case {
    const char* name;
    std::string data, want;
  };
  const Case cases[] = {
      {"health:status", R"({"a":1})", "event: health:status\ndata: {\"a\":1}\n\n"},
      {"sync:device_paired", "", "event: sync:device_paired\ndata: null\n\n"},
      {"update:progress", "{\n  \"p\": 5\r\n}",
       "event: update:progress\ndata: {\ndata:   \"p\": 5\ndata: }\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatServerSentEvent(c.name, c.data), c.want);
  }
}

TEST(EventFanout, DeliversToEveryStreamAndEndsThemOnClose) {
  EventFanout fanout;
  auto a = fanout.Subscribe();
  auto b = fanout.Subscribe();
  fanout.Publish("one");
  fanout.Publish("two");
  std::vector<std::string> got;
  ASSERT_EQ(a->Next(1s, &got), EventStream::Wait::kMessages);
  EXPECT_EQ(got, (std::vector<std::string>{"one", "two"}));
  got.clear();
  ASSERT_EQ(b->Next(1s, &got), EventStream::Wait::kMessages);
  EXPECT_EQ(got.size(), 2u);

  fanout.Unsubscribe(b);
  fanout.Publish("three");
  got.clear();
  // b was unsubscribed but not closed, so it misses "three" and times out instead of reporting its
  // end.
  EXPECT_EQ(b->Next(10ms, &got), EventStream::Wait::kTimeout);

  // CloseAll may run before or after the next call to Next; "three" is already queued, so both
  // orders give kMessages.
  std::thread closer([&] { fanout.CloseAll(); });
  got.clear();
  // "three" is still queued on a; after it the stream reports its end.
  EXPECT_EQ(a->Next(1s, &got), EventStream::Wait::kMessages);
  closer.join();
  EXPECT_EQ(a->Next(10s, &got), EventStream::Wait::kClosed);
  // A stream made after CloseAll is closed from the start and is not listed, so it does not affect
  // the wait below.
  EXPECT_EQ(fanout.Subscribe()->Next(10s, &got), EventStream::Wait::kClosed);
  // Closed streams count until their connections let go of them.
  EXPECT_FALSE(fanout.WaitUntilEmpty(10ms));
  fanout.Unsubscribe(a);
  EXPECT_TRUE(fanout.WaitUntilEmpty(1s));
}

}  // namespace
}  // namespace lumivane::platform
