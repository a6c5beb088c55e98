// The token check in front of the protected route group. Keeps no state; every worker thread
// may run it at once (the token hash in Redis is only read).
#pragma once

#include "platform/http/http.hpp"

namespace identification {

// Passes a request on only when its token and number headers match the token hash it names
// and the Content-Type, Origin and User-Agent of the issuing request; otherwise answers with
// codes 2000 to 2004 and stops the request.
platform::http::Middleware Validator();

}  // namespace identification
