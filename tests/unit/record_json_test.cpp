/*
 * Checks how records are filled from JSON bodies and rendered back through descriptors, which list
 * a record's members with their JSON keys. Bind reads a body into a record and reports failure
 * without dropping the fields it could decode, except where the body is refused as a whole. ToJson
 * and Dump render through a JSON tree, while AppendJsonText and AppendJsonList write the text
 * directly and must agree with them byte for byte. Sample covers the scalar kinds; Person covers
 * embedded, nested and listed records, optional lists and a secret.
 */
#include <gtest/gtest.h>

#include "platform/record/json.hpp"
#include "platform/record/request.hpp"

namespace platform::record {
namespace {

// The zero defaults matter: tests read them to see that a null or refused value left its member
// untouched.
struct Sample {
  int64_t Id = 0;
  uint64_t Key = 0;
  int32_t Small = 0;
  std::string Name;
  std::string IdStr;
  double Ratio = 0;
  bool Flag = false;
};

// Built once on first use and returned by reference. The order of the entries is the order of the
// keys in the rendered JSON, which the expected texts below depend on.
const Descriptor<Sample>& SampleDesc() {
  static const Descriptor<Sample> d{"",
                                    {
                                        {"", "id", &Sample::Id},
                                        {"", "key", &Sample::Key},
                                        {"", "small", &Sample::Small},
                                        {"", "name", &Sample::Name},
                                        {"", "idstr", &Sample::IdStr},
                                        {"", "ratio", &Sample::Ratio},
                                        {"", "flag", &Sample::Flag},
                                    }};
  return d;
}

// "ID" reaches the key "id" because case is ignored. Both "NaMe" and "name" match the same member,
// and the exact spelling decides, giving "b". An unknown key is passed over without an error, even
// when its value is a list.
TEST(Bind, MatchesKeysWithoutCaseAndPrefersExact) {
  Sample s;
  EXPECT_TRUE(
      Bind(R"({"ID": 5, "NaMe": "a", "name": "b", "unknown": [1]})", s, SampleDesc()).IsOk());
  EXPECT_EQ(s.Id, 5);
  EXPECT_EQ(s.Name, "b");
}

// A failed result does not mean an untouched record: the name is decoded whether it stands before
// or after the bad value. Callers must therefore check the result before using the record.
TEST(Bind, WrongTypeFailsButOtherFieldsDecode) {
  struct Case {
    const char* body;
  };
  // The out-of-range case fits a 64-bit integer but exceeds 2147483647, the largest int32_t, so
  // the limit comes from the member's own type.
  const Case bad[] = {
      {R"({"id": "5", "name": "x"})"},            // text for a number
      {R"({"id": 1.5, "name": "x"})"},            // fraction for an integer
      {R"({"key": -1, "name": "x"})"},            // negative for unsigned
      {R"({"small": 3000000000, "name": "x"})"},  // out of range
      {R"({"name": "x", "idstr": 5})"},           // number for text
      {R"({"name": "x", "flag": 1})"},            // number for a flag
  };
  for (const auto& c : bad) {
    Sample s;
    EXPECT_FALSE(Bind(c.body, s, SampleDesc()).IsOk()) << c.body;
    EXPECT_EQ(s.Name, "x") << c.body;
  }
}

// Null for a single field counts as not sent and is no error, but null as the whole body is
// refused, like any other body here that is not a complete object. A whole number is accepted for
// a floating-point member.
TEST(Bind, NullLeavesZeroAndBodyMustBeObject) {
  Sample s;
  EXPECT_TRUE(Bind(R"({"id": null, "name": null, "ratio": 2})", s, SampleDesc()).IsOk());
  EXPECT_EQ(s.Id, 0);
  EXPECT_EQ(s.Name, "");
  EXPECT_EQ(s.Ratio, 2.0);
  for (const char* body : {"", "[]", "5", "\"x\"", "{", "null"}) {
    Sample t;
    EXPECT_FALSE(Bind(body, t, SampleDesc()).IsOk()) << body;
  }
}

// Nesting is bounded before parsing; brackets inside texts do not count.
TEST(Bind, DeepNestingIsRefusedWhole) {
  // Puts a run of empty nested lists under an unknown key, so nested(2) gives
  // {"name":"x","extra":[[]]}. The depth counts even though no member takes the value.
  auto nested = [](int depth) {
    std::string v;
    for (int i = 0; i < depth; ++i) v += '[';
    for (int i = 0; i < depth; ++i) v += ']';
    return R"({"name":"x","extra":)" + v + "}";
  };
  Sample ok;
  EXPECT_TRUE(Bind(nested(60), ok, SampleDesc()).IsOk());
  EXPECT_EQ(ok.Name, "x");
  Sample deep;
  EXPECT_FALSE(Bind(nested(100000), deep, SampleDesc()).IsOk());
  // The name comes first in the body and is still not decoded, because the refusal happens before
  // any field is read. This differs from a wrong type, which leaves the other fields filled.
  EXPECT_EQ(deep.Name, "");
  Sample texts;
  // The text holds 1000 brackets, then an escaped quote and one more bracket. The depth check has
  // to honour the escape: taking that quote for the end of the text would misjudge where the
  // brackets belong.
  EXPECT_TRUE(
      Bind(R"({"name":")" + std::string(1000, '[') + R"(\"["})", texts, SampleDesc()).IsOk());
}

// A double holds integers exactly only up to 2^53, so these limits survive only if the values stay
// integers both when read and when written. One more than INT64_MAX must fail and not wrap or
// round. The 57 characters compared cover both numbers and end inside the next key.
TEST(Bind, SixtyFourBitIntegersExact) {
  Sample s;
  EXPECT_TRUE(
      Bind(R"({"id": 9223372036854775807, "key": 18446744073709551615})", s, SampleDesc()).IsOk());
  EXPECT_EQ(s.Id, INT64_MAX);
  EXPECT_EQ(s.Key, UINT64_MAX);
  EXPECT_EQ(Dump(ToJson(s, SampleDesc())).substr(0, 57),
            R"({"id":9223372036854775807,"key":18446744073709551615,"sma)");
  Sample over;
  EXPECT_FALSE(Bind(R"({"id": 9223372036854775808})", over, SampleDesc()).IsOk());
}

// Unset members are written too, with their zero values, and a floating-point zero keeps its
// fraction as 0.0.
TEST(ToJson, FieldsInDescriptorOrder) {
  Sample s;
  s.Name = "n";
  EXPECT_EQ(Dump(ToJson(s, SampleDesc())),
            R"({"id":0,"key":0,"small":0,"name":"n","idstr":"","ratio":0.0,"flag":false})");
}

// A grant-like request: lists of ids, a list of texts, a nested record and a list of records,
// declared from pieces; the password is secret.
struct Contact {
  std::string Name;
  std::string Tel;
  HR_REQUEST(Contact, In("name", &R::Name), In("tel", &R::Tel))
};
struct Paging {
  int64_t Page = 0;
  HR_REQUEST(Paging, In("page", &R::Page))
};
struct Person : Paging {
  std::string Number;
  std::string Password;
  // Optional, so that a list not sent can be told from an empty one; the plain lists below are
  // simply empty in both cases.
  OptionalIntList Roles;
  IntList Menus;
  TextList Tags;
  Contact Spouse;
  std::vector<Contact> Family;
  // The embedded Paging adds its page key at the same level as Person's own keys, and comes first
  // in the output because it is listed first. A nested record gets an object of its own under its
  // key.
  HR_REQUEST(Person, Embed<Paging>{}, In("number", &R::Number), Secret("password", &R::Password),
             In("roles", &R::Roles), In("menus", &R::Menus), In("tags", &R::Tags),
             Nest<R>("spouse", &R::Spouse), Nest<R>("family", &R::Family))
};

// Key matching ignores case inside nested records as well, as "NAME" shows. The password is
// accepted from the body yet rendered blank, and the second family member's missing tel comes out
// as an empty text.
TEST(RequestRecord, ListsAndNestedRecordsBindAndRender) {
  Person p;
  ASSERT_TRUE(Bind(R"({"page":2,"number":"A1","password":"pw","roles":[3,1],"menus":[],
                      "tags":["x","y"],"spouse":{"NAME":"s"},
                      "family":[{"name":"f1","tel":"1"},{"name":"f2"}]})",
                   p)
                  .IsOk());
  EXPECT_EQ(p.Page, 2);
  ASSERT_TRUE(p.Roles.has_value());
  EXPECT_EQ(*p.Roles, (IntList{3, 1}));
  EXPECT_TRUE(p.Menus.empty());
  EXPECT_EQ(p.Tags, (TextList{"x", "y"}));
  EXPECT_EQ(p.Spouse.Name, "s");
  ASSERT_EQ(p.Family.size(), 2u);
  EXPECT_EQ(p.Family[1].Name, "f2");
  EXPECT_EQ(Dump(ToJson(p)),
            R"({"page":2,"number":"A1","password":"","roles":[3,1],"menus":[],"tags":["x","y"],)"
            R"("spouse":{"name":"s","tel":""},"family":[{"name":"f1","tel":"1"},)"
            R"({"name":"f2","tel":""}]})");
}

// Leaving the key out and sending null both leave the optional empty, while [] fills it with a
// list of size 0. The difference survives rendering, where an unset list becomes null.
TEST(RequestRecord, ListNotSentDiffersFromEmptyList) {
  struct Case {
    const char* body;
    bool sent;
    size_t size;
  };
  const Case cases[] = {
      {R"({})", false, 0},
      {R"({"roles":null})", false, 0},
      {R"({"roles":[]})", true, 0},
      {R"({"ROLES":[7]})", true, 1},
  };
  for (const auto& c : cases) {
    Person p;
    ASSERT_TRUE(Bind(c.body, p).IsOk()) << c.body;
    EXPECT_EQ(p.Roles.has_value(), c.sent) << c.body;
    if (p.Roles) {
      EXPECT_EQ(p.Roles->size(), c.size) << c.body;
    }
  }
  Person none;
  EXPECT_EQ(ToJson(none)["roles"], nullptr);
}

// Lists and nested records follow the same rule as single fields: one bad element fails the whole
// result, but number is still decoded.
TEST(RequestRecord, BadListOrNestedValueFailsButOthersDecode) {
  const char* bad[] = {
      R"({"number":"n","roles":[1,"2"]})",        // text in an integer list
      R"({"number":"n","roles":5})",              // not a list
      R"({"number":"n","tags":[1]})",             // number in a text list
      R"({"number":"n","spouse":[1]})",           // list for a record
      R"({"number":"n","family":[{"name":1}]})",  // wrong type inside a listed record
      R"({"number":"n","family":{"name":"x"}})",  // record for a list
      R"({"number":"n","menus":[1.5]})",          // fraction in an integer list
  };
  for (const char* body : bad) {
    Person p;
    EXPECT_FALSE(Bind(body, p).IsOk()) << body;
    EXPECT_EQ(p.Number, "n") << body;
  }
}

TEST(SecretField, BlankInEveryAnswerEvenWhenSet) {
  struct Account {
    int64_t Id = 0;
    std::string Password;
    // ToJson and ToJsonList are called below without a descriptor, so the record has to supply its
    // own through this function.
    static const Descriptor<Account>& Desc() {
      static const Descriptor<Account> d{"account",
                                         {{.column = "id", .json = "id", .member = &Account::Id},
                                          {.column = "password",
                                           .json = "password",
                                           .member = &Account::Password,
                                           .secret = true}}};
      return d;
    }
  };
  Account a{.Id = 4, .Password = "digest-of-secret"};
  EXPECT_EQ(Dump(ToJson(a)), R"({"id":4,"password":""})");
  EXPECT_EQ(Dump(ToJsonList(std::vector<Account>{a, a})),
            R"([{"id":4,"password":""},{"id":4,"password":""}])");
}

// The direct writer must give the same bytes as rendering through the JSON tree, for every
// kind of member and for texts that need escaping or are not valid UTF-8.
TEST(JsonText, SameBytesAsTheTree) {
  // The blank or comma after an escape such as \xB8 is needed: a hex escape takes in all hex
  // digits that follow, so the 'e' of "end" would otherwise become part of it.
  const std::string texts[] = {
      "",
      "plain",
      "中文名称",
      "emoji \xF0\x9F\x98\x80",
      "quote \" backslash \\ slash /",
      "controls \n\t\r\b\f \x01 \x1f \x7f",
      "broken \xC3 \xE4\xB8 end",
      "overlong \xC0\xAF, surrogate \xED\xA0\x80, too big \xF4\x90\x80\x80",
      "lone continuation \x80\xBF",
      "truncated at end \xE4\xB8",
  };
  for (const auto& t : texts) {
    // The values are chosen to strain number formatting too: a negative id, the largest unsigned
    // key, and 0.1, which has no exact binary form.
    Sample s{
        .Id = -3, .Key = UINT64_MAX, .Small = 7, .Name = t, .IdStr = t, .Ratio = 0.1, .Flag = true};
    std::string direct;
    AppendJsonText(direct, s, SampleDesc());
    EXPECT_EQ(direct, Dump(ToJson(s, SampleDesc()))) << t;
  }
  Person p;
  ASSERT_TRUE(Bind(R"({"page":1,"number":"\u0000x","password":"pw","menus":[1,-2],
                      "tags":["a\"b"],"spouse":{"name":"s"},"family":[{"name":"f"}]})",
                   p)
                  .IsOk());
  std::vector<Person> people{p, Person{}};
  std::string direct;
  AppendJsonList(direct, people);
  EXPECT_EQ(direct, Dump(ToJsonList(people)));
}

}  // namespace
}  // namespace platform::record
