/*
 * Keeps the current context as a bare pointer in the work slot: a WorkScope points the slot at its
 * own member and later puts the old pointer back, so nested scopes must end innermost first.
 */
#include "platform/work_context.hpp"

#include <utility>

#include "platform/concurrency/fiber.hpp"

namespace platform {

const WorkContext& CurrentWork() {
  static const WorkContext kNone;
  const void* work = concurrency::WorkSlot();
  return work != nullptr ? *static_cast<const WorkContext*>(work) : kNone;
}

WorkScope::WorkScope(WorkContext context)
    : context_(std::move(context)), previous_(concurrency::WorkSlot()) {
  concurrency::WorkSlot() = &context_;
}

WorkScope::~WorkScope() { concurrency::WorkSlot() = previous_; }

void SetWorkActor(std::string actor) {
  // Changes the innermost scope's own copy, so the name goes when that scope ends.
  if (void* work = concurrency::WorkSlot())
    static_cast<WorkContext*>(work)->actor = std::move(actor);
}

}  // namespace platform
