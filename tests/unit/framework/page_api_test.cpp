/*
 * Checks both directions of the page API: preparing the script that goes into pages, and reading
 * the calls that pages send back. For the script, placeholders are filled in, and a list of page
 * patterns becomes an allow list for the engine and a JSON literal for the script. Calls arrive as
 * a posted body with a header line and raw strings after it, as such a header line percent-encoded
 * in a request header, or as one JSON text. Posted string lengths count UTF-16 units while the
 * text is UTF-8, which is why `utf8_prefix_bytes` has its own test.
 */
#include "framework/page_api.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace framework {
namespace {

TEST(PageApi, EmbeddedScriptDefinesTheApiAndCarriesEveryPlaceholder) {
  const std::string_view script = page_api_script();
  for (std::string_view name : {"__SHELL__", "__SHELL_INTERNALS__", "invoke", "listen", "unlisten",
                                "dispatchEvent", "plugin:event|listen"}) {
    EXPECT_NE(script.find(name), std::string_view::npos) << name;
  }
  // The fill test below only looks for leftovers, which would also pass if a placeholder had never
  // been in the script. These checks make sure that it was there to be replaced.
  EXPECT_NE(script.find(page_api_channel_name_placeholder), std::string_view::npos);
  EXPECT_NE(script.find(page_api_channel_key_placeholder), std::string_view::npos);
  EXPECT_NE(script.find(page_api_local_origin_placeholder), std::string_view::npos);
  EXPECT_NE(script.find(page_api_pages_placeholder), std::string_view::npos);
}

TEST(PageApi, FillReplacesEveryPlaceholder) {
  // The key placeholder occurs twice, so replacing only the first occurrence would fail here.
  const std::string filled = fill_page_api_script(
      "a __SHELL_CHANNEL_NAME__ b __SHELL_CHANNEL_KEY__ __SHELL_CHANNEL_KEY__ __SHELL_PAGES__",
      "ipc", "00ff", "{}");
  EXPECT_EQ(filled, "a ipc b 00ff 00ff {}");
  const std::string script = fill_page_api_script(page_api_script(), "ipc", "00ff", "{}");
  // This shared beginning covers both the channel name and the channel key placeholder.
  EXPECT_EQ(script.find("__SHELL_CHANNEL_"), std::string::npos);
  EXPECT_EQ(script.find("__SHELL_LOCAL_ORIGIN__"), std::string::npos);
  EXPECT_EQ(script.find("__SHELL_PAGES__"), std::string::npos);
  // The local origin is not passed to the fill function, which puts it in by itself, as a quoted
  // string.
  EXPECT_NE(script.find("\"ombel-app://localhost\""), std::string::npos);
}

TEST(PageApi, ReachOfThePagePatterns) {
  // Four patterns name only two hosts once case, port and path are left aside. With the program's
  // own pages allowed, that makes three entries in the allow list.
  const std::vector<std::string> pages = {"https://App.Example.org", "https://*.example.org",
                                          "https://app.example.org:8443/app/*?x=*#f",
                                          "https://*.example.org/other"};
  auto reach = page_api_reach(pages, true);
  ASSERT_TRUE(reach.has_value()) << reach.error();
  // The engine's patterns cover each host, whatever its port and path, once.
  EXPECT_EQ(reach->allow_list,
            (std::vector<std::string>{"https://app.example.org/*", "https://*.example.org/*",
                                      "ombel-app://localhost/*"}));
  const auto any = nlohmann::json::array({"", ""});
  // The text is parsed first, so member order does not matter. Unlike the allow list, this list
  // keeps all four patterns apart, because it also carries port, path, query and fragment.
  EXPECT_EQ(nlohmann::json::parse(reach->pages),
            (nlohmann::json{
                {"local", true},
                {"remote",
                 {
                     {{"host", "app.example.org"}, {"sub", false}, {"port", ""},
                      {"path", any}, {"query", any}, {"fragment", any}},
                     {{"host", "example.org"}, {"sub", true}, {"port", ""},
                      {"path", any}, {"query", any}, {"fragment", any}},
                     {{"host", "app.example.org"}, {"sub", false}, {"port", "8443"},
                      {"path", {"/app/", ""}}, {"query", {"x=", ""}}, {"fragment", {"f"}}},
                     {{"host", "example.org"}, {"sub", true}, {"port", ""},
                      {"path", {"/other"}}, {"query", any}, {"fragment", any}},
                 }},
            }));
  // A host beyond ASCII is compared in its ASCII form, and the literal stays ASCII.
  auto idn = page_api_reach(std::vector<std::string>{"https://b\u00fccher.example"}, false);
  ASSERT_TRUE(idn.has_value());
  EXPECT_EQ(idn->allow_list, std::vector<std::string>{"https://xn--bcher-kva.example/*"});
  EXPECT_NE(idn->pages.find(R"("local":false)"), std::string::npos);
  // No pages at all: the engine's list is empty, and the caller injects nothing.
  auto none = page_api_reach({}, false);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->allow_list.empty());
  // A page pattern with plain `http` makes the whole call fail.
  EXPECT_FALSE(page_api_reach(std::vector<std::string>{"http://plain.example"}, true));
}

TEST(PageApi, Utf8PrefixOfUtf16Units) {
  const std::string ascii = std::string(40, 'A') + "\u00e9";
  // The same characters take 1, 2, 3, 4 and 1 bytes. So 3 units end after 6 bytes, 5 units after
  // 10 and all 6 units after 11, while 4 units would cut the emoji between its two surrogates.
  const std::string mixed = "a\u00e9\u20ac\U0001F600b";  // units: 1, 1, 1, 2, 1
  struct Case {
    const char* name;
    std::string text;
    std::size_t units;
    std::optional<std::size_t> bytes;
  };
  // The expected value is a byte count, or nothing when the units do not end on a character
  // border, the text is too short or the bytes are not valid UTF-8. The literal with the stray
  // byte is split because `\x80b` would be read as one longer hex escape.
  const std::vector<Case> cases = {
      {"nothing", "abc", 0, 0},
      {"ascii in words", ascii, 40, 40},
      {"ascii then a two-byte character", ascii, 41, 42},
      {"mixed up to the astral character", mixed, 3, 6},
      {"mixed through the astral character", mixed, 5, 10},
      {"all of mixed", mixed, 6, 11},
      {"inside a surrogate pair", mixed, 4, std::nullopt},
      {"longer than the text", "abc", 4, std::nullopt},
      {"a stray continuation byte",
       "a\x80"
       "b",
       2, std::nullopt},
      {"a cut character", "a\xe2\x82", 2, std::nullopt},
      {"an overlong lead", "\xc0\xaf", 1, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_prefix_bytes(c.text, c.units), c.bytes) << c.name;
}

TEST(PageApi, ReadsAPostedCall) {
  const std::string big = std::string(70000, 'Q');
  const std::string wide = "\u00e9\U0001F600x";  // 4 UTF-16 units
  // After the line break the strings follow each other with no separator; only the lengths in the
  // header tell them apart. `a` takes 4 units, which are 7 bytes here (2 for the accented letter,
  // 4 for the emoji, 1 for `x`), and `b` takes the 70000 after them. Both end up as members of
  // `args`.
  const std::string body =
      R"({"key":"k1","cmd":"echo","args":{"n":1,"s":"small"},"strings":[["a",4],["b",70000]]})"
      "\n" +
      wide + big;
  auto call = read_posted_call(body);
  ASSERT_TRUE(call.has_value()) << call.error();
  EXPECT_EQ(call->key, "k1");
  EXPECT_EQ(call->command, "echo");
  EXPECT_EQ(call->args, (nlohmann::json{{"n", 1}, {"s", "small"}, {"a", wide}, {"b", big}}));

  // The line break is needed even when no strings follow: the same kind of header without it is
  // refused in the malformed cases.
  auto none = read_posted_call(R"({"key":"k","cmd":"c","args":{},"strings":[]})"
                               "\n");
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_EQ(none->args, nlohmann::json::object());
}

TEST(PageApi, ReadsAHeaderLineFromARequestHeader) {
  // As the page encodes it: everything but a few ASCII marks as %XX, UTF-8 beyond ASCII.
  auto header = read_posted_header_field(
      "%7B%22key%22%3A%22k2%22%2C%22cmd%22%3A%22ombel_update_chunk%22%2C%22args%22%3A%7B%22f%22"
      "%3A%22%C3%A9%25%22%7D%2C%22strings%22%3A%5B%5B%22data%22%2C3%5D%5D%7D");
  ASSERT_TRUE(header.has_value()) << header.error();
  // The decoded header still lacks its long strings; this step cuts them from the separate body
  // and adds them to `args`. Here `data` takes all 3 units of `abc`.
  auto call = take_posted_strings(std::move(*header), "abc");
  ASSERT_TRUE(call.has_value()) << call.error();
  EXPECT_EQ(call->key, "k2");
  EXPECT_EQ(call->command, "ombel_update_chunk");
  // `%C3%A9` becomes the accented letter and `%25` a plain percent sign, which is not decoded a
  // second time.
  EXPECT_EQ(call->args, (nlohmann::json{{"f", "\u00e9%"}, {"data", "abc"}}));

  // In turn: decodes but is not JSON, is JSON but has only a key, has a broken percent escape, and
  // is empty.
  for (const char* bad : {"not%20a%20call", "%7B%22key%22%3A%22k%22%7D", "%ZZ", ""}) {
    EXPECT_FALSE(read_posted_header_field(bad).has_value()) << bad;
  }
}

TEST(PageApi, RefusesMalformedCalls) {
  // The strings have to use up the body exactly: too little text is refused, and so is text left
  // over. In the `member twice` case the length fits, so the name present in both `args` and
  // `strings` is the only reason to refuse; otherwise one value would silently replace the other.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"no header line", R"({"key":"k","cmd":"c","args":{},"strings":[]})"},
      {"header not JSON", "{key}\nabc"},
      {"header an array", "[]\n"},
      {"no key", R"({"cmd":"c","args":{},"strings":[]})"
                 "\n"},
      {"key not a string", R"({"key":1,"cmd":"c","args":{},"strings":[]})"
                           "\n"},
      {"args not an object", R"({"key":"k","cmd":"c","args":[],"strings":[]})"
                             "\n"},
      {"entry not a pair", R"({"key":"k","cmd":"c","args":{},"strings":[["a"]]})"
                           "\nabc"},
      {"negative length", R"({"key":"k","cmd":"c","args":{},"strings":[["a",-1],["b",1]]})"
                          "\nabc"},
      {"string too short", R"({"key":"k","cmd":"c","args":{},"strings":[["a",9],["b",1]]})"
                           "\nabc"},
      {"member twice", R"({"key":"k","cmd":"c","args":{"a":1},"strings":[["a",3]]})"
                       "\nabc"},
      {"text without strings", R"({"key":"k","cmd":"c","args":{},"strings":[]})"
                               "\nabc"},
  };
  for (const auto& [name, body] : cases) EXPECT_FALSE(read_posted_call(body).has_value()) << name;
}

TEST(PageApi, ReadsACallSentAsText) {
  using nlohmann::json;
  struct Case {
    const char* name;
    std::string text;
    std::optional<TextCall> call;
  };
  const std::string unreadable(call_unreadable_text);
  const std::vector<Case> cases = {
      {"the page API's form", R"({"key":"k1","cmd":"echo","args":{"a":[1,"\u0001"]}})",
       TextCall{.command = "echo", .key = "k1", .args = {{"a", {1, "\u0001"}}}}},
      {"no arguments", R"({"key":"k1","cmd":"c","args":{}})",
       TextCall{.command = "c", .key = "k1"}},
      {"another member order", R"({"cmd":"c","args":[2],"key":"k2"})",
       TextCall{.command = "c", .key = "k2", .args = {2}}},
      {"an escape in the name", R"({"key":"k","cmd":"\u0063","args":{"n":1}})",
       TextCall{.command = "c", .key = "k", .args = {{"n", 1}}}},
      {"no key", R"({"cmd":"c"})", TextCall{.command = "c"}},
      // Never read as less than was sent: the key still decides, and the reason is given.
      {"a lone surrogate", R"({"key":"k","cmd":"c","args":{"op":"nope","note":"\ud800"}})",
       TextCall{.command = "c", .key = "k", .unreadable = unreadable}},
      {"a low surrogate alone", R"({"key":"k","cmd":"c","args":["\udc00"]})",
       TextCall{.command = "c", .key = "k", .unreadable = unreadable}},
      {"not an object", R"(["key","cmd"])", std::nullopt},
      {"not JSON", "echo", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto call = read_text_call(c.text);
    ASSERT_EQ(call.has_value(), c.call.has_value()) << c.name;
    // Both optionals are known to agree here, so past this line `c.call` holds a value and may be
    // dereferenced.
    if (!call) continue;
    EXPECT_EQ(call->command, c.call->command) << c.name;
    EXPECT_EQ(call->key, c.call->key) << c.name;
    EXPECT_EQ(call->args, c.call->args) << c.name;
    EXPECT_EQ(call->unreadable, c.call->unreadable) << c.name;
  }
}

}  // namespace
}  // namespace framework
