/*
 * Gives the current time as whole Unix seconds from the system clock.
 */
#include "overall/overall.hpp"

#include <ctime>

namespace overall {

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace overall
