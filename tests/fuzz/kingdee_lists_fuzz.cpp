// Decodes arbitrary bytes as each of the five Kingdee lists.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sync/reconcile.hpp"
#include "sync/records.hpp"

namespace kd = synchronisation;

// Views the input in place and runs it through five list decoders in turn, discarding each result,
// so an input fails the run only by crashing or hanging it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  (void)kd::DecodeList<kd::orgClass>(body);
  (void)kd::DecodeList<kd::jobClassType>(body);
  (void)kd::DecodeList<kd::jobContDuck>(body);
  (void)kd::DecodeList<kd::orgAdminType>(body);
  (void)kd::DecodeList<kd::positionType>(body);
  return 0;
}
