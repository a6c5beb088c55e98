// Request ids and the work context they travel in: an id a trusted proxy sends is kept only
// when it is well formed, every other request gets a fresh one; each fiber sees its own context
// across its waits, and a wait group's task sees its starter's.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "platform/concurrency/fiber.hpp"
#include "platform/concurrency/wait_group.hpp"
#include "platform/http/address.hpp"
#include "platform/http/request_id.hpp"
#include "platform/work_context.hpp"

namespace {

bool Fresh(const std::string& id) {
  return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(RequestId, OnlyATrustedProxysValidIdIsKept) {
  const std::vector<platform::http::AddressRange> trusted = {
      *platform::http::ParseRange("10.0.0.0/8"), *platform::http::ParseRange("::1/128")};
  const std::string longest(100, 'a');
  struct Case {
    const char* peer;
    std::string sent;
    bool kept;
  } cases[] = {
      {"10.1.2.3", "abc-DEF_0.9", true},
      {"::1", longest, true},
      {"192.0.2.1", "abc", false},  // not a proxy of ours
      {"10.1.2.3", "", false},
      {"10.1.2.3", longest + "a", false},
      {"10.1.2.3", "a b", false},
      {"10.1.2.3", "a\nb", false},  // would split the access line
      {"10.1.2.3", "ü", false},
      {"not an address", "abc", false},
  };
  for (const auto& c : cases) {
    const std::string id = platform::http::RequestId(c.peer, c.sent, &trusted);
    if (c.kept)
      EXPECT_EQ(id, c.sent) << c.peer;
    else
      EXPECT_TRUE(Fresh(id)) << c.peer << " " << c.sent << " -> " << id;
  }
  EXPECT_TRUE(Fresh(platform::http::RequestId("10.1.2.3", "abc", nullptr)));
  EXPECT_NE(platform::http::NewRequestId(), platform::http::NewRequestId());
}

TEST(WorkContext, EachFiberKeepsItsOwnAcrossWaitsAndItsTasksShareIt) {
  std::promise<std::vector<std::string>> seen;
  {
    platform::concurrency::FiberThread loop;
    loop.Spawn([&] {
      std::vector<std::string> out;
      const platform::WorkScope outer({"client:a", "r1"});
      platform::concurrency::WaitGroup group;
      group.Go([&] {
        platform::concurrency::Yield();
        out.push_back(platform::CurrentWork().actor);
      });
      // A neighbour with a context of its own runs while this fiber waits.
      platform::concurrency::SpawnBeside([] {
        const platform::WorkScope other({"public:x", "r2"});
        platform::concurrency::Yield();
      });
      platform::SetWorkActor("client:b");
      group.Wait();
      out.push_back(platform::CurrentWork().actor + "/" + platform::CurrentWork().request_id);
      seen.set_value(std::move(out));
    });
  }
  EXPECT_EQ(seen.get_future().get(), (std::vector<std::string>{"client:b", "client:b/r1"}));
  EXPECT_EQ(platform::CurrentWork().actor, "");  // none on this thread
}

}  // namespace
