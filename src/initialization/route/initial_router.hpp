// The route table of the whole API, built once before serving.
#pragma once

#include <memory>

#include "platform/http/http.hpp"

namespace initialization {

std::unique_ptr<platform::http::Engine> InitialRouter();

}  // namespace initialization
