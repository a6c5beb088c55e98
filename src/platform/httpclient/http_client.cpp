#include "platform/httpclient/http_client.hpp"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>

#include "platform/concurrency/fiber.hpp"

namespace platform::httpclient {
namespace {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

CURLcode GlobalInit() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return code;
}

// Kept per thread so that its connection cache survives between calls; reset after every call
// so that it never points at a finished call's buffers.
CURL* ThreadHandle() {
  thread_local std::unique_ptr<CURL, EasyDeleter> handle;
  if (!handle) handle.reset(curl_easy_init());
  return handle.get();
}

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// curl is C: nothing may throw through it. Returning less than was given aborts the transfer.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  try {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& headers = static_cast<HttpReply*>(user)->headers;
  const std::string_view line(data, size * count);
  try {
    // Each status line starts a response; only the last one (after any 1xx) is the answer.
    if (line.starts_with("HTTP/")) {
      headers.clear();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
    return line.size();
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

bool Append(HeaderList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  (void)list.release();
  list.reset(grown);
  return true;
}

bool HasHeader(const Headers& headers, const char* name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return strcasecmp(h.first.c_str(), name) == 0; });
}

Status Failure(const char* method, const std::string& url, std::string_view why) {
  return Status::Error(std::string("HTTP ") + method + " " + url + " failed: " + std::string(why));
}

// post_body == nullptr makes a GET.
Result<HttpReply> Perform(const char* method, const std::string& url, const std::string* post_body,
                          const std::string& content_type, std::chrono::milliseconds timeout,
                          const Headers& headers) {
  // On a fiber the call comes here through Offload, off the loop.
  concurrency::AssertMayBlock("an outbound HTTP call");
  if (const CURLcode code = GlobalInit(); code != CURLE_OK) {
    return Failure(method, url, curl_easy_strerror(code));
  }
  CURL* curl = ThreadHandle();
  if (curl == nullptr) return Failure(method, url, "cannot create a curl handle");
  HeaderList list;
  for (const auto& [name, value] : headers) {
    // "Name:" would tell curl to drop the header; "Name;" sends it with an empty value.
    if (!Append(list, value.empty() ? name + ";" : name + ": " + value)) {
      return Failure(method, url, "out of memory");
    }
  }
  if (post_body != nullptr) {
    if (!HasHeader(headers, "Content-Type") && !Append(list, "Content-Type: " + content_type)) {
      return Failure(method, url, "out of memory");
    }
    // Large bodies would otherwise wait a round trip (or a second) for "100 Continue".
    if (!HasHeader(headers, "Expect") && !Append(list, "Expect:")) {
      return Failure(method, url, "out of memory");
    }
  }

  HttpReply reply;
  char error[CURL_ERROR_SIZE] = {};
  // curl reads 0 as "no limit"; a spent budget must still end the call.
  const long timeout_ms = std::max<long>(1, static_cast<long>(timeout.count()));
  // Declared last so that it runs before the buffers the handle points at go away.
  struct ResetAfter {
    CURL* curl;
    ~ResetAfter() { curl_easy_reset(curl); }
  } reset_after{curl};

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Signals are process-wide: curl must not use them (or SIGALRM for its time-outs) off one thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
  if (post_body != nullptr) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post_body->data());
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }

  if (const CURLcode code = curl_easy_perform(curl); code != CURLE_OK) {
    return Failure(method, url, error[0] != '\0' ? error : curl_easy_strerror(code));
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

// A call may take as long as its time-out: on a fiber it runs on a thread of its own, so that
// the loop keeps serving.
Result<HttpReply> PerformOffLoop(const char* method, const std::string& url,
                                 const std::string* post_body, const std::string& content_type,
                                 std::chrono::milliseconds timeout, const Headers& headers) {
  if (!concurrency::OnFiber())
    return Perform(method, url, post_body, content_type, timeout, headers);
  std::optional<Result<HttpReply>> out;
  concurrency::Offload(
      [&] { out.emplace(Perform(method, url, post_body, content_type, timeout, headers)); });
  return std::move(*out);
}

}  // namespace

Result<HttpReply> Get(const std::string& url, std::chrono::milliseconds timeout,
                      const Headers& headers) {
  return PerformOffLoop("GET", url, nullptr, {}, timeout, headers);
}

Result<HttpReply> Post(const std::string& url, const std::string& body,
                       const std::string& content_type, std::chrono::milliseconds timeout,
                       const Headers& headers) {
  return PerformOffLoop("POST", url, &body, content_type, timeout, headers);
}

}  // namespace platform::httpclient
