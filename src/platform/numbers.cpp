#include "platform/numbers.hpp"

#include <chrono>
#include <climits>
#include <map>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "platform/clock.hpp"
#include "platform/concurrency/fiber.hpp"
#include "platform/crypto/crypto.hpp"

namespace platform {
namespace {

// Random parts of TableNumber: base + [0, span).
struct Draw {
  uint64_t base;
  uint64_t span;
  uint64_t scale;  // 10^digits of the random part
};
constexpr Draw kShortDraw{1000, 8999, 10000};
constexpr Draw kLongDraw{1000000, 8999999, 10000000};

// How long the numbers of a past second are remembered; covers a clock stepped back a little.
constexpr int64_t kRememberSeconds = 120;

// Random parts already handed out, per second of the clock. Guarded by mu.
struct Issued {
  std::mutex mu;
  std::map<int64_t, std::pair<std::unordered_set<uint64_t>, std::unordered_set<uint64_t>>>
      by_second;  // second → (short parts, long parts)
};

Issued& IssuedNumbers() {
  static Issued issued;
  return issued;
}

}  // namespace

uint64_t TableNumber(const std::vector<std::string>& class_words) {
  const bool long_form = !class_words.empty();
  const Draw& draw = long_form ? kLongDraw : kShortDraw;
  Issued& issued = IssuedNumbers();
  for (;;) {
    const int64_t now = platform::clock::Now();
    {
      std::lock_guard lock(issued.mu);
      issued.by_second.erase(issued.by_second.begin(),
                             issued.by_second.lower_bound(now - kRememberSeconds));
      auto& parts = issued.by_second[now];
      auto& taken = long_form ? parts.second : parts.first;
      if (taken.size() < draw.span) {
        uint64_t r = 0;
        do r = draw.base + platform::crypto::SecureRandomBelow(draw.span);
        while (!taken.insert(r).second);
        return static_cast<uint64_t>(now) * draw.scale + r;
      }
    }
    // Every number of this second is taken: wait for the clock to move on (a fiber lets its
    // loop serve others meanwhile).
    platform::concurrency::SleepFor(std::chrono::milliseconds(20));
  }
}

std::string ZeroFillByStr(std::string_view text, int64_t length, bool front) {
  if (length <= 0 || static_cast<uint64_t>(length) <= text.size()) return std::string(text);
  const std::string zeros(static_cast<size_t>(length) - text.size(), '0');
  return front ? zeros + std::string(text) : std::string(text) + zeros;
}

int64_t LimitPage(int64_t page, int64_t page_size) {
  if (page < 1) page = 1;
  int64_t offset = 0;
  if (__builtin_mul_overflow(page_size, page - 1, &offset)) return page_size > 0 ? INT64_MAX : 0;
  return offset < 0 ? 0 : offset;
}

}  // namespace platform
