/*
 * Calls the HTTP client's Get and Post against a local server that sends back scripted raw bytes,
 * then compares what the client returned with what the server recorded. A test builds its server
 * from a handler that turns a request into an answer, and reads Requests() or Connections() after
 * the calls. An HTTP error status counts as a successful call here, while a failed transfer gives
 * an error without a reply. The last two tests keep connections open, since they depend on reuse.
 */
#include "platform/httpclient/http_client.hpp"

#include <gtest/gtest.h>
#include <strings.h>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/raw_http_server.hpp"
#include "support/service_process.hpp"

namespace {

using namespace std::chrono_literals;
using platform::httpclient::Get;
using platform::httpclient::Headers;
using platform::httpclient::Post;

// Case-insensitive lookup; "" when absent.
std::string Find(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    // The sizes are compared first because strncasecmp looks at no more than name.size() bytes:
    // without that check "X-Token" would also match "X-Token-Id".
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) {
      return value;
    }
  }
  // An absent header and one with an empty value look the same to the caller.
  return "";
}

using Request = testsupport::RawRequest;
using Answer = testsupport::RawAnswer;
using TestServer = testsupport::RawHttpServer;

// The extra header lines must bring their own CRLF, as the call sites do. The length header comes
// from RawReply: the "database down" case passes no headers, yet expects Content-Length 13.
std::string Raw(int status, std::string_view body, std::string_view extra_headers = "") {
  return testsupport::RawReply(status, body, extra_headers);
}

// gzip of {"packed":true}
constexpr std::string_view kGzipped(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\x2a\x48\x4c\xce\x4e\x4d\x51\xb2\x2a\x29"
    "\x2a\x4d\xad\x05\x00\x89\xe0\xb5\xdc\x0f\x00\x00\x00",
    35);

TEST(HttpClientGet, ReturnsTheAnswerOfAnyStatus) {
  struct Case {
    std::string_view name;
    std::string raw;
    long status;
    std::string_view body;
    std::string_view header;  // a header the reply must carry
    std::string_view value;
  };
  const Case cases[] = {
      {"json", Raw(200, R"({"id":7,"name":"总部"})", "Content-Type: application/json\r\n"), 200,
       R"({"id":7,"name":"总部"})", "content-type", "application/json"},
      {"server error", Raw(500, "database down"), 500, "database down", "Content-Length", "13"},
      {"redirect is not followed", Raw(302, "moved", "Location: /elsewhere\r\n"), 302, "moved",
       "Location", "/elsewhere"},
      {"gzip is decoded", Raw(200, kGzipped, "Content-Encoding: gzip\r\n"), 200,
       R"({"packed":true})", "Content-Encoding", "gzip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case keeps its request log down to this case's traffic.
    TestServer server([&](const Request&) { return Answer{.raw = c.raw}; });
    const auto reply = Get(server.Url("/list?page=1"), 2s, {{"X-Token", "t1"}});
    ASSERT_TRUE(reply.IsOk()) << reply.Message();
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->body, c.body);
    // For the gzip case the body is already unpacked, yet the Content-Encoding header must still
    // be there as the server sent it.
    EXPECT_EQ(Find(reply->headers, c.header), c.value);
    const auto requests = server.Requests();
    // Also proves that the redirect was not followed: its Location is relative, so following it
    // would have brought a second request to this same server.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].line, "GET /list?page=1 HTTP/1.1");
    EXPECT_EQ(Find(requests[0].headers, "X-Token"), "t1");
  }
}

TEST(HttpClientGet, TransportFailuresAreErrors) {
  TestServer server([](const Request& req) {
    if (req.line.starts_with("GET /silent ")) return Answer{.silent = true};
    // The header promises 100 bytes but ten follow, so the client must report a cut body instead
    // of returning the part it got.
    return Answer{.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten.."};
  });
  struct Case {
    std::string_view name;
    std::string url;
    std::string_view says;  // in curl's words
  };
  const Case cases[] = {
      {"time-out", server.Url("/silent"), "timed out"},
      {"closed mid-body", server.Url("/cut"), "closed"},
      {"refused", "http://127.0.0.1:" + std::to_string(testsupport::FreePort()) + "/", "connect"},
      {"bad url", "http://", "url"},
      {"not http", "file:///etc/passwd", "not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = std::chrono::steady_clock::now();
    const auto reply = Get(c.url, 300ms);
    // Applies to each case, but it is the silent server that runs into the 300 ms limit; the
    // margin up to 1 s allows for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    ASSERT_FALSE(reply.IsOk());
    EXPECT_TRUE(reply.status().IsError());
    EXPECT_NE(reply.Message().find(c.url), std::string::npos) << reply.Message();
    // The search ignores case, so curl's capitals do not matter. The string_view is copied into a
    // std::string because strcasestr needs a terminated text.
    EXPECT_NE(strcasestr(reply.Message().c_str(), std::string(c.says).c_str()), nullptr)
        << reply.Message();
  }
}

TEST(HttpClientPost, SendsTheBodyAndContentType) {
  // Kept open: closing after an answer without "Connection: close" races the next request,
  // which curl sends on the same (cached) connection.
  TestServer server([](const Request& req) {
    // Echoes the request line, both headers and the body joined by "|", so one comparison of the
    // reply covers everything the server received.
    return Answer{.raw = Raw(201, req.line + "|" + Find(req.headers, "Content-Type") + "|" +
                                      Find(req.headers, "X-Token") + "|" + req.body),
                  .keep_open = true};
  });
  // Binary, and large enough for curl to ask for "100 Continue" unless told not to.
  std::string body = std::string("{\"a\":\"\0\"}", 9) + std::string(1100000, 'x');
  struct Case {
    std::string_view name;
    Headers headers;
    std::string_view content_type;  // as the server saw it
  };
  const Case cases[] = {
      {"content type given", {{"X-Token", "t1"}}, "application/json"},
      {"caller's content type wins", {{"content-type", "text/plain"}}, "text/plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = std::chrono::steady_clock::now();
    const auto reply = Post(server.Url("/add"), body, "application/json", 2s, c.headers);
    // By default curl waits up to a second for "100 Continue" before it sends the body, so a wait
    // of that kind would break this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
    ASSERT_TRUE(reply.IsOk()) << reply.Message();
    EXPECT_EQ(reply->status, 201);
    // The second case sends no X-Token; Find gives "" on both sides, leaving an empty field
    // between two bars.
    EXPECT_EQ(reply->body, "POST /add HTTP/1.1|" + std::string(c.content_type) + "|" +
                               Find(c.headers, "X-Token") + "|" + body);
  }
  // Find stops at the first match, so a default Content-Type sent next to the caller's own would
  // go unnoticed above. Counting the headers in both recorded requests catches it.
  for (const Request& req : server.Requests()) {
    int content_types = 0;
    for (const auto& [name, value] : req.headers) {
      content_types += strcasecmp(name.c_str(), "Content-Type") == 0;
    }
    EXPECT_EQ(content_types, 1);
  }
}

TEST(HttpClient, ThreadsCallAtOnceAndEachReusesItsConnection) {
  TestServer server(
      [](const Request& req) { return Answer{.raw = Raw(200, req.line), .keep_open = true}; });
  constexpr int kThreads = 4;
  constexpr int kCalls = 10;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads are running.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        const std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
        const auto reply = Get(server.Url(path), 2s);
        // The path differs for each thread and call, so a reply handed to the wrong caller adds 0
        // instead of 1.
        good += reply.IsOk() && reply->body == "GET " + path + " HTTP/1.1";
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good, kThreads * kCalls);
  // 40 calls over 4 connections: one per thread, opened by its first call and reused by the other
  // nine. A client that opened one per call would show 40.
  EXPECT_EQ(server.Connections(), kThreads);
}

}  // namespace
