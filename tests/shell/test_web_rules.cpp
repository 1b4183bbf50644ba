// The pure rules of the browser face: who may connect, how frames read, which file a path means.

#include <gtest/gtest.h>

#include <set>

#include "faces/assets/embedded_assets.hpp"
#include "faces/web/web_envelope.hpp"
#include "faces/web/web_guard.hpp"

namespace tavrolin::app::shell {
namespace {

// Tables of inputs pin down the functions that decide who may connect, how a frame is read or
// written and which embedded file a path means, with no server or socket involved. The guard
// functions take plain text plus the port or token in force and give a verdict. Frame parsing
// gives either a command or a ready-made error reply, and the writers are compared as exact text,
// so key order counts. Asset lookup gives pointers into one table, which lets the tests compare
// entries by address.
TEST(WebGuardListenAddress, AcceptsLoopbackWithAPortAndNothingElse) {
    struct Case { const char* text; std::optional<std::uint16_t> port; };
    for (const auto& [text, port] : std::vector<Case>{
             {"127.0.0.1:15280", 15280}, {"127.0.0.1:0", 0}, {"127.0.0.1:65535", 65535},
             {"127.0.0.1:65536", {}}, {"127.0.0.1:-1", {}}, {"127.0.0.1:", {}}, {"127.0.0.1", {}},
             {"0.0.0.0:15280", {}}, {"192.168.1.2:15280", {}}, {"localhost:15280", {}}, {":15280", {}},
             {"127.0.0.1:80x", {}}, {"127.0.0.10:80", {}}}) {
        auto parsed = parse_listen_address(text);
        EXPECT_EQ(parsed.has_value(), port.has_value()) << text;
        // EXPECT_EQ lets the test go on after a mismatch, so both sides are checked before either
        // is dereferenced. Port 0 is a valid answer here, which is why failure is an empty
        // optional and not a zero. 65536 is one past the 16-bit range and must be refused, not
        // wrapped round to 0.
        if (parsed && port) {
            EXPECT_EQ(*parsed, *port) << text;
        }
    }
}

TEST(WebGuardHost, AcceptsOnlyLoopbackNamesWithOurPort) {
    struct Case { const char* host; bool allowed; };
    for (const auto& [host, allowed] : std::vector<Case>{
             {"127.0.0.1:4000", true}, {"localhost:4000", true}, {"127.0.0.1:4001", false},
             {"127.0.0.1", false}, {"evil.example:4000", false}, {"localhost.evil.example:4000", false},
             {"", false}, {"LOCALHOST:4000 ", false}}) {
        // The whole text has to match, name and port together. "localhost.evil.example:4000"
        // begins with an accepted name and ends with the right port, yet is refused; so is the
        // bare address without a port.
        EXPECT_EQ(is_allowed_host(host, 4000), allowed) << host;
    }
}

TEST(WebGuardOrigin, AcceptsOurOwnOriginsOrNone) {
    // An absent header and an empty one are different cases: nullopt passes, while "" in the list
    // below is refused. That is why the parameter is an optional.
    EXPECT_TRUE(is_allowed_origin(std::nullopt, 4000));
    EXPECT_TRUE(is_allowed_origin("http://127.0.0.1:4000", 4000));
    EXPECT_TRUE(is_allowed_origin("http://localhost:4000", 4000));
    // Scheme, host and port must all agree. "https" on the right port fails, and so does an
    // accepted origin with more text after it. "null" is what browsers send for an opaque origin.
    for (const char* origin : {"http://127.0.0.1:4001", "https://127.0.0.1:4000", "http://evil.example",
                               "null", "", "http://127.0.0.1:4000.evil.example"})
        EXPECT_FALSE(is_allowed_origin(std::string_view(origin), 4000)) << origin;
}

TEST(WebGuardToken, FindsTheExactTokenParameter) {
    const std::string token = "00112233445566778899aabbccddeeff";
    struct Case { std::string target; bool allowed; };
    for (const auto& [target, allowed] : std::vector<Case>{
             {"/bridge?token=" + token, true}, {"/bridge?x=1&token=" + token, true},
             {"/bridge?token=" + token + "&x=1", true}, {"/bridge", false}, {"/bridge?token=", false},
             {"/bridge?token=" + token + "0", false}, {"/bridge?token=" + token.substr(1), false},
             {"/bridge?xtoken=" + token, false}, {"/bridge#token=" + token, false},
             {"/bridge?token=" + token + "&token=wrong", false}}) {
        // The parameter may stand anywhere in the query, but its name and value must match in
        // full: one digit more or one less fails. Text after "#" does not count as query, and a
        // right token followed by a second, wrong one is refused.
        EXPECT_EQ(target_has_token(target, token), allowed) << target;
    }
    // An empty expected token must not match an empty parameter, or a server without a token would
    // accept such a request.
    EXPECT_FALSE(target_has_token("/bridge?token=", ""));
}

TEST(WebGuardToken, NewTokensAre32HexDigitsAndDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const auto token = new_token();
        ASSERT_EQ(token.size(), 32u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        seen.insert(token);
    }
    // The set drops duplicates, so a single repeat among the 20 draws would leave 19 entries.
    EXPECT_EQ(seen.size(), 20u);
    // The token sits in the fragment, which browsers keep out of the HTTP request. The bridge, in
    // contrast, looks for it in the query.
    EXPECT_EQ(interface_url(15280, "abc"), "http://127.0.0.1:15280/#token=abc");
}

TEST(WebEnvelope, ReadsCommandFrames) {
    auto parsed = parse_command_frame(R"({"id":7,"cmd":"probe_peer","args":{"ip":"10.0.0.2","port":15201}})");
    auto* frame = std::get_if<CommandFrame>(&parsed);
    // get_if gives null when the variant holds a RejectedFrame, so this must stop the test before
    // the frame is used.
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->id, Json(7));
    EXPECT_EQ(frame->call.cmd, "probe_peer");
    EXPECT_EQ(frame->call.args, (Json{{"ip", "10.0.0.2"}, {"port", 15201}}));

    auto bare = parse_command_frame(R"({"id":"a","cmd":"get_peers"})");
    ASSERT_TRUE(std::holds_alternative<CommandFrame>(bare));
    // Left-out arguments become an empty object and not null, so a command sees the same type
    // either way.
    EXPECT_EQ(std::get<CommandFrame>(bare).call.args, Json::object());
}

TEST(WebEnvelope, AnswersMalformedFramesWithAnErrorFrame) {
    struct Case { const char* text; const char* reply; };
    for (const auto& [text, reply] : std::vector<Case>{
             {"", R"({"id":null,"error":"Malformed frame: not JSON"})"},
             {"{", R"({"id":null,"error":"Malformed frame: not JSON"})"},
             {"\xff\xfe", R"({"id":null,"error":"Malformed frame: not JSON"})"},
             {"[1,2]", R"({"id":null,"error":"Malformed frame: not a JSON object"})"},
             {R"({"cmd":"get_peers"})", R"({"id":null,"error":"Malformed frame: \"id\" must be a number or text"})"},
             {R"({"id":{"a":1},"cmd":"get_peers"})", R"({"id":null,"error":"Malformed frame: \"id\" must be a number or text"})"},
             {R"({"id":3})", R"({"id":3,"error":"Malformed frame: \"cmd\" must be text"})"},
             {R"({"id":3,"cmd":5})", R"({"id":3,"error":"Malformed frame: \"cmd\" must be text"})"},
             {R"({"id":3,"cmd":"get_peers","args":[1]})", R"({"id":3,"error":"Malformed frame: \"args\" must be an object"})"}}) {
        auto parsed = parse_command_frame(text);
        auto* rejected = std::get_if<RejectedFrame>(&parsed);
        ASSERT_NE(rejected, nullptr) << text;
        // The expected replies show the order of the checks: JSON, object, id, cmd, args. Once the
        // id has been accepted it is echoed, as with 3 here; before that the reply carries null.
        EXPECT_EQ(rejected->reply, reply);
    }
}

TEST(WebEnvelope, WritesAnswersErrorsAndEventsInTheirKeyOrder) {
    EXPECT_EQ(answer_frame(7, Json::array()), R"({"id":7,"ok":[]})");
    EXPECT_EQ(answer_frame(7, nullptr), R"({"id":7,"ok":null})");
    EXPECT_EQ(error_frame("x", "Command nope not found"), R"({"id":"x","error":"Command nope not found"})");
    EXPECT_EQ(event_frame("test-phase", "upload"), R"({"event":"test-phase","payload":"upload"})");
    // The byte 0xFF is not valid UTF-8 and comes out as U+FFFD, the three bytes EF BF BD. The
    // expected text is an ordinary literal because a raw one would keep the escapes as typed
    // characters.
    EXPECT_EQ(event_frame("peer-removed", "bad \xff name"), "{\"event\":\"peer-removed\",\"payload\":\"bad \xEF\xBF\xBD name\"}");
}

TEST(EmbeddedAssets, ServesIndexForRoutesAndFilesByExactName) {
    const auto* index = find_embedded("/");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->path, "index.html");
    EXPECT_NE(index->bytes.find("<html"), std::string_view::npos);
    for (const char* route : {"/history", "/test", "/results", "/settings", "/guide", "/a/b/c", "/index.html"})
        EXPECT_EQ(find_embedded(route), index) << route;
    // Unlike the routes above, a missing name with an extension gets no index page, so a broken
    // script link does not receive HTML. A path without its leading slash finds nothing either.
    for (const char* missing : {"/missing.js", "/assets/none.css", "", "index.html", "/../index.html.bak"})
        EXPECT_EQ(find_embedded(missing), nullptr) << missing;
    for (const auto& file : embedded_files()) {
        const auto* found = find_embedded(std::string("/").append(file.path));
        // Names without a dot are left out, since such a path can be read as a route and answered
        // with the index.
        if (file.path.find('.') != std::string_view::npos) {
            EXPECT_EQ(found, &file) << file.path;
        }
    }
}

TEST(EmbeddedAssets, ContentTypesByExtension) {
    struct Case { const char* path; const char* type; };
    for (const auto& [path, type] : std::vector<Case>{
             {"index.html", "text/html; charset=utf-8"}, {"assets/index-1a2b.js", "text/javascript; charset=utf-8"},
             {"assets/index-1a2b.css", "text/css; charset=utf-8"}, {"logo.svg", "image/svg+xml"},
             {"icon.PNG", "image/png"}, {"font.woff2", "font/woff2"}, {"data.json", "application/json"},
             {"favicon.ico", "image/x-icon"}, {"noextension", "application/octet-stream"},
             {"archive.tar.gz", "application/octet-stream"}}) {
        // The extension is matched without regard to case, as "icon.PNG" shows. Unknown or absent
        // extensions fall back to the general binary type.
        EXPECT_EQ(content_type_for(path), type) << path;
    }
}

}  // namespace
}  // namespace tavrolin::app::shell
