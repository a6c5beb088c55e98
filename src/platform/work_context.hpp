// Who the work at hand is done for and the request it serves, kept per fiber (per thread off a
// fiber), so that a write deep in the models can name them without every caller passing them.
#pragma once

#include <string>

namespace platform {

struct WorkContext {
  std::string actor;       // "client:<account>", "public:<address>", "sync:<step>", ...
  std::string request_id;  // empty outside a request
};

// The context the calling fiber or thread works in; empty when none is set.
const WorkContext& CurrentWork();

// Sets context as the calling fiber's or thread's for its life, then restores the one before.
// Lives on the stack of the fiber that made it.
class WorkScope {
 public:
  explicit WorkScope(WorkContext context);
  ~WorkScope();
  WorkScope(const WorkScope&) = delete;
  WorkScope& operator=(const WorkScope&) = delete;

 private:
  WorkContext context_;
  void* previous_;
};

// Names the actor of the current context (a token check learns it after the request began);
// nothing without a context.
void SetWorkActor(std::string actor);

}  // namespace platform
