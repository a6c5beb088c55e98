// The answer envelope {code, msg, data}, the result codes with their default messages, the
// paged-list data, and the small request records that many handlers embed.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "platform/http/http.hpp"
#include "platform/record/json.hpp"
#include "platform/record/request.hpp"

namespace overallhandle {

using Json = platform::record::Json;
using platform::http::Response;

// Result codes shared by every handler.
enum Code : int {
  kSuccess = 0,
  kBusiness = 1,
  kBadBody = 100,
  kEmpty = 101,
  kDuplicate = 103,
  kInsertFailed = 104,
  kQueryFailed = 105,
  kUpdateFailed = 106,
  kNotFound = 107,
  kDeleteFailed = 108,
  kAccountWrong = 2000,
  kTokenHeaders = 2001,
  kTokenMissing = 2002,
  kTokenUnreadable = 2003,
  kTokenIllegal = 2004,
};

// Default message of each code; codes outside the table have an empty default.
const std::map<int, std::string>& ErrorCodeMsg();

// The message of code with each extra joined on after the full-width full stop.
std::string JoinMessage(int code, std::initializer_list<std::string_view> extras);

// An envelope already written as JSON text: status 200, with its code kept for the request
// counts.
inline Response Envelope(int code, std::string body) {
  Response r = Response::Json(std::move(body));
  r.reply_code = code;
  return r;
}

// Envelope answer, always status 200.
Response Result(int code, Json data, std::initializer_list<std::string_view> extras = {});

// The envelope up to its data: {"code":..,"msg":..,"data": with the code's message.
std::string EnvelopeHead(int code);

// The envelope answer with its data written as JSON text by write(body) straight into the body,
// byte for byte what Result gives for the same data: a large answer (a tree) is neither built as
// a JSON value first nor walked by the recursive serialiser.
template <class Write>
Response ResultWritten(int code, Write write) {
  std::string body = EnvelopeHead(code);
  write(body);
  body += '}';
  return Envelope(code, std::move(body));
}

// Data of a failure (database or decoding error): an object with no public fields.
inline Json FailureData() { return Json::object(); }

// Paged-list data with its keys in ascending byte order.
Json PagedList(int64_t page, int64_t page_size, int64_t total, int64_t count, Json list);
Response ResultList(int code, int64_t page, int64_t page_size, int64_t total, int64_t count,
                    Json list);
// The same answer with the list given as JSON text (an array), written without a JSON tree.
Response ResultListText(int code, int64_t page, int64_t page_size, int64_t total, int64_t count,
                        std::string_view list_json);

// An object built with its keys in ascending byte order (change sets, header objects).
Json SortedObject(const std::map<std::string, Json>& fields);

// Shared request records, embedded in the handlers' requests with Embed<...>.
struct PageTurning {
  int64_t Page = 0;
  int64_t PageSize = 0;
  HR_REQUEST(PageTurning, In("page", &R::Page), In("pagesize", &R::PageSize))
};
struct GetId {
  int64_t Id = 0;
  std::string IdStr;
  HR_REQUEST(GetId, In("id", &R::Id), In("idstr", &R::IdStr))
};
struct StateOverall {
  int64_t State = 0;
  HR_REQUEST(StateOverall, In("state", &R::State))
};
struct NmuberOverall {
  std::string Number;
  HR_REQUEST(NmuberOverall, In("number", &R::Number))
};

}  // namespace overallhandle
