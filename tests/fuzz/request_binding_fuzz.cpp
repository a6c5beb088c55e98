// Binds arbitrary bytes into every request record the service declares and renders the result:
// no input may crash, hang or corrupt memory, whatever the record's field types.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/record/request.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const size_t n = platform::record::RequestRecords().size();
  std::fprintf(stderr, "request records: %zu\n", n);
  if (n == 0) std::abort();  // the handlers were not linked in: nothing would be fuzzed
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  for (const auto& record : platform::record::RequestRecords()) record.probe(body);
  return 0;
}
