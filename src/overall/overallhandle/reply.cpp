/*
 * Builds the JSON answers of the handlers by two paths that share JoinMessage for the text and
 * Envelope for the response. Result assembles a JSON value and serialises it, with ResultList
 * passing through PagedList first; ResultListText instead appends ready-made text after
 * EnvelopeHead. Both paths must keep the same key order.
 */
#include "overall/overallhandle/reply.hpp"

#include <fmt/format.h>

namespace overallhandle {

const std::map<int, std::string>& ErrorCodeMsg() {
  static const std::map<int, std::string> table = {
      {0, "成功"},
      {1, ""},
      {100, "提交的数据格式错误！"},
      {101, "提交的数据不能为空！"},
      {103, "该数据已经存在！请不要重复添加"},
      {104, "数据写入失败！"},
      {105, "数据查询失败！"},
      {106, "编辑失败！"},
      {107, "未能查询到数据！"},
      {108, "删除失败"},
      {2000, "账户或密码错误！"},
  };
  return table;
}

std::string JoinMessage(int code, std::initializer_list<std::string_view> extras) {
  const auto& table = ErrorCodeMsg();
  auto it = table.find(code);
  std::string msg = it == table.end() ? std::string() : it->second;
  // The separator precedes every extra, even after an empty default: code 1 with "abc" gives
  // "。abc".
  for (auto extra : extras) msg.append("。").append(extra);
  return msg;
}

Response Result(int code, Json data, std::initializer_list<std::string_view> extras) {
  Json reply = Json::object();
  auto& obj = reply.get_ref<Json::object_t&>();
  obj.reserve(3);
  // Appended directly, without a key lookup, so these three keys must stay distinct.
  obj.emplace_back("code", code);
  obj.emplace_back("msg", JoinMessage(code, extras));
  obj.emplace_back("data", std::move(data));
  return Envelope(code, platform::record::Dump(reply));
}

std::string EnvelopeHead(int code) {
  std::string head;
  fmt::format_to(std::back_inserter(head), R"({{"code":{},"msg":)", code);
  platform::record::AppendJsonString(head, JoinMessage(code, {}));
  head += R"(,"data":)";
  return head;
}

Json PagedList(int64_t page, int64_t page_size, int64_t total, int64_t count, Json list) {
  Json out = Json::object();
  out["count"] = count;
  // A list that is not an array, such as null, goes out as [].
  out["list"] = list.is_array() ? std::move(list) : Json::array();
  out["page"] = page;
  out["pageSize"] = page_size;
  out["total"] = total;
  return out;
}

Response ResultList(int code, int64_t page, int64_t page_size, int64_t total, int64_t count,
                    Json list) {
  return Result(code, PagedList(page, page_size, total, count, std::move(list)));
}

Response ResultListText(int code, int64_t page, int64_t page_size, int64_t total, int64_t count,
                        std::string_view list_json) {
  std::string body = EnvelopeHead(code);
  // The fixed text below takes 48 bytes, which leaves 48 for the four numbers.
  body.reserve(body.size() + list_json.size() + 96);
  fmt::format_to(std::back_inserter(body), R"({{"count":{},"list":)", count);
  // Copied unchecked: empty text would leave "list": without a value.
  body += list_json;
  // The doubled braces print as two, closing data and then the envelope.
  fmt::format_to(std::back_inserter(body), R"(,"page":{},"pageSize":{},"total":{}}}}})", page,
                 page_size, total);
  return Envelope(code, std::move(body));
}

Json SortedObject(const std::map<std::string, Json>& fields) {
  Json out = Json::object();
  for (const auto& [k, v] : fields) out[k] = v;
  return out;
}

}  // namespace overallhandle
