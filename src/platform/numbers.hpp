// Row numbers and zero-padded codes. TableNumber keeps the numbers it recently handed out;
// everything else is stateless. Safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Current Unix seconds followed by a secure random number: 1000..9998 (14 digits in all), or
// 1000000..9999998 (17 digits) when class_words is not empty. Never returns the same number
// twice within the process; when every number of the current second is taken it waits for the
// next second. Throws std::runtime_error when the random source fails.
uint64_t TableNumber(const std::vector<std::string>& class_words = {});

// Pads text with '0' to length characters (bytes), in front when front is true, else behind.
// A length that is not above the text's length returns the text unchanged.
std::string ZeroFillByStr(std::string_view text, int64_t length, bool front);

// Row offset of a page: page_size × (page − 1), a page below 1 counting as 1, never negative.
int64_t LimitPage(int64_t page, int64_t page_size);

}  // namespace platform
