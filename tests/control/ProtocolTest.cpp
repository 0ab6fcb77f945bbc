// The control protocol's answers to requests, without a socket: bad requests of
// every shape get an error, and the device requests reach the device.
#include "control/ControlProtocol.h"
#include "testing/SimControl.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using ce::control::AppendJsonString;
using ce::control::HandleRequest;
using ce::control::Utf16ToUtf8;

// What nlohmann::json writes for the UTF-8 text `utf8` (compact, non-ASCII as is).
std::string JsonDump(const std::string& utf8) {
    // An indent of -1 keeps the output on one line, and the false argument leaves non-ASCII
    // characters unescaped. The replace handler turns invalid UTF-8 into U+FFFD, where the default
    // one would throw.
    return nlohmann::ordered_json(utf8).dump(-1, ' ', false,
                                             nlohmann::ordered_json::error_handler_t::replace);
}

// Both overloads of AppendJsonString are held to one expected text, made by Utf16ToUtf8 and then
// nlohmann, so the hand-written escaping has an independent reference. An error in Utf16ToUtf8
// itself would be on both sides for UTF-16 input, hence its own test with literal bytes below.
TEST(ControlProtocol, JsonStringsAreNlohmannJsonsBytes) {
    // Every code unit below U+0100, as Latin-1 and as UTF-16, then other UTF-16.
    for (char16_t c = 0; c < 0x100; ++c) {
        // From 0x80 up the cast may give a negative char, so this also checks that the 8-bit
        // overload reads bytes as unsigned: 0xE9 must come out as C3 A9. The count constructor
        // keeps U+0000 as a string of length one.
        std::string latin1(1, static_cast<char>(c)), fromLatin1, fromUtf16;
        AppendJsonString(fromLatin1, latin1);
        AppendJsonString(fromUtf16, std::u16string(1, c));
        std::string want = JsonDump(Utf16ToUtf8(std::u16string(1, c)));
        EXPECT_EQ(want, fromLatin1) << "U+" << std::hex << unsigned(c);
        EXPECT_EQ(want, fromUtf16) << "U+" << std::hex << unsigned(c);
    }
    // The brace lists hold what a literal cannot carry here: lone surrogates, and a nul that would
    // end a string built from a pointer.
    static const std::u16string kTexts[] = {
        u"WiFi is enabled.",
        u"",
        u"\u20ac and \"quotes\" \\ back\tslash\r\n",
        u"\xd83d\xde00",
        std::u16string{0xD800, u'a'},
        std::u16string{0xDC00},
        std::u16string{u'a', 0xDBFF},
        std::u16string{u'a', 0, u'b', 0x7F, 0xFFFF},
    };
    for (const std::u16string& text : kTexts) {
        std::string written;
        AppendJsonString(written, text);
        EXPECT_EQ(JsonDump(Utf16ToUtf8(text)), written);
    }
}

// Expected bytes are written out by hand. The pair D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 =
// U+1F600, or F0 9F 98 80. A lone surrogate becomes U+FFFD (EF BF BD) and must not swallow the
// unit after it. The literal before "a" is split because a hex escape would take the a as another
// digit.
TEST(ControlProtocol, Utf16ToUtf8) {
    static const struct {
        const char* what;
        std::u16string in;
        std::string out;
    } kCases[] = {
        {"ascii", u"WiFi is enabled.", "WiFi is enabled."},
        {"empty", u"", ""},
        {"two bytes", u"\u00e9", "\xc3\xa9"},
        {"three bytes", u"\u20ac", "\xe2\x82\xac"},
        {"surrogate pair", u"\xd83d\xde00", "\xf0\x9f\x98\x80"},
        {"lone high surrogate", std::u16string{0xD800, u'a'},
         "\xef\xbf\xbd"
         "a"},
        {"lone low surrogate", std::u16string{0xDC00}, "\xef\xbf\xbd"},
        {"high surrogate at the end", std::u16string{u'a', 0xDBFF}, "a\xef\xbf\xbd"},
        {"embedded nul", std::u16string{u'a', 0, u'b'}, std::string("a\0b", 3)},
    };
    for (const auto& c : kCases) EXPECT_EQ(c.out, Utf16ToUtf8(c.in)) << c.what;
}

// The replies also fix the order of the checks: word splitting, verb, argument count, then
// argument values. No dialog exists here, yet "click abc" must complain about the id, so values
// are checked before the dialog is looked for.
TEST(ControlProtocol, BadRequestsGetErrors) {
    static const struct {
        const char* what;
        std::string request;
        const char* reply;  // expected reply, or its beginning when it ends in '*'
    } kCases[] = {
        {"empty", "", "error empty request"},
        {"carriage return only", "\r", "error empty request"},
        {"space only", " ", "error malformed request*"},
        {"leading space", " windows", "error malformed request*"},
        {"trailing space", "windows ", "error malformed request*"},
        {"two spaces", "click  1002", "error malformed request*"},
        {"tab between words", "click\t1002", "error unknown request*"},
        {"unknown verb", "frobnicate", "error unknown request*"},
        {"verb in capitals", "WINDOWS", "error unknown request*"},
        {"binary bytes", std::string("\xff\xfe\x00\x01", 4), "error unknown request*"},
        {"windows with an argument", "windows all", "error wrong number of arguments for windows"},
        {"click without an id", "click", "error wrong number of arguments for click"},
        {"click with two ids", "click 1 2", "error wrong number of arguments for click"},
        {"click with letters", "click abc", "error bad control id*"},
        {"click negative", "click -1", "error bad control id*"},
        {"click above 16 bits", "click 65536", "error bad control id*"},
        {"click very long number", "click 000000000001002", "error bad control id*"},
        {"key unknown", "key f1", "error unknown key*"},
        {"key in capitals", "key ESC", "error unknown key*"},
        {"close with an argument", "close now", "error wrong number of arguments for close"},
        {"power without a state", "power AR6K_SD1", "error wrong number of arguments for power"},
        {"power D5", "power AR6K_SD1 D5", "error bad power state*"},
        {"power lower case", "power AR6K_SD1 d0", "error bad power state*"},
        {"power number only", "power AR6K_SD1 0", "error bad power state*"},
        {"power unknown adapter", "power NOPE D0", "error unknown adapter NOPE"},
        {"power unprintable name", std::string("power A\x01\xff D0"), "error unknown adapter A\\x01\\xff"},
    };
    for (const auto& c : kCases) {
        std::string reply = HandleRequest(c.request);
        std::string want = c.reply;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test on the text without its star.
        if (!want.empty() && want.back() == '*')
            EXPECT_EQ(0u, reply.rfind(want.substr(0, want.size() - 1), 0)) << c.what << ": " << reply;
        else
            EXPECT_EQ(want, reply) << c.what;
        // On the socket a newline ends a reply, so one inside it would shift the answers to later
        // requests.
        EXPECT_EQ(std::string::npos, reply.find('\n')) << c.what;
    }
}

// The arguments are valid, so only the absent dialog can cause the refusal. Listing windows needs
// no dialog and gives an empty array.
TEST(ControlProtocol, WithoutDialogInputIsRefused) {
    EXPECT_EQ("error no active dialog", HandleRequest("click 1002"));
    EXPECT_EQ("error no active dialog", HandleRequest("close"));
    EXPECT_EQ("ok []", HandleRequest("windows"));
}

TEST(ControlProtocol, AdaptersAndPower) {
    // The simulated adapters are shared by the tests in this process, and the listing below
    // expects the default ones.
    ce::sim::Reset();
    EXPECT_EQ(R"(ok [{"name":"DM9CE1","wireless":false,"power":"D0"},)"
              R"({"name":"AR6K_SD1","wireless":true,"power":"D0"}])",
              HandleRequest("adapters"));
    EXPECT_EQ("ok", HandleRequest("power AR6K_SD1 D4"));
    // D0 is 0, so a zero start value could hide a GetPower that wrote nothing.
    DWORD state = 0xdeadbeef;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ce::sim::GetPower("AR6K_SD1", &state));
    EXPECT_EQ(4u, state);
    EXPECT_NE(std::string::npos,
              HandleRequest("adapters").find(R"("AR6K_SD1","wireless":true,"power":"D4")"));
    // One trailing carriage return is dropped, so the state is read as D0 and not as a bad word.
    EXPECT_EQ("ok", HandleRequest("power AR6K_SD1 D0\r"));
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ce::sim::GetPower("AR6K_SD1", &state));
    EXPECT_EQ(0u, state);
    ce::sim::Reset();
}

// Names are 8-bit text: each byte is the code point of the same value, in JSON
// as UTF-8, and a request names an adapter by that UTF-8 text.
TEST(ControlProtocol, AdapterNamesAreLatin1AsUtf8) {
    ce::AdapterInfo quoted, accented, high;
    quoted.name = "a\"b\\c\x01";
    accented.name = "caf\xe9";
    high.name = "\xff\x80";
    ce::sim::SetAdapters({quoted, accented, high});
    // Raw literals do not process escapes, so the UTF-8 bytes sit in ordinary literals between
    // them. Byte FF becomes C3 BF and 80 becomes C2 80.
    EXPECT_EQ(R"(ok [{"name":"a\"b\\c\u0001","wireless":false,"power":"D0"},)"
              R"({"name":"caf)"
              "\xc3\xa9"
              R"(","wireless":false,"power":"D0"},)"
              R"({"name":")"
              "\xc3\xbf\xc2\x80"
              R"(","wireless":false,"power":"D0"}])",
              HandleRequest("adapters"));

    // Only shortest-form UTF-8 up to U+00FF may name an adapter. C4 99 is U+0119, which must not
    // be cut down to a byte. E0 83 A9 decodes to (3 << 6) + 0x29 = 0xE9, the right value in too
    // many bytes, and must still not match.
    static const struct {
        const char* what;
        std::string name;     // as sent in the request
        const char* adapter;  // the adapter whose power changes; null: none
    } kCases[] = {
        {"json-special ascii", "a\"b\\c\x01", "a\"b\\c\x01"},
        {"e acute as UTF-8", "caf\xc3\xa9", "caf\xe9"},
        {"U+00FF and U+0080", "\xc3\xbf\xc2\x80", "\xff\x80"},
        {"raw Latin-1 byte, not UTF-8", "caf\xe9", nullptr},
        {"code point above U+00FF", "caf\xc4\x99", nullptr},
        {"overlong encoding of e acute", "caf\xe0\x83\xa9", nullptr},
        {"sequence cut short", "caf\xc3", nullptr},
        {"lead byte then ascii",
         "caf\xc3"
         "e",
         nullptr},
    };
    for (const auto& c : kCases) {
        // Puts the adapters back to D0; otherwise the D3 set by an earlier case would fail the
        // check for 0 below.
        ce::sim::SetAdapters({quoted, accented, high});
        std::string reply = HandleRequest("power " + c.name + " D3");
        if (c.adapter != nullptr)
            EXPECT_EQ("ok", reply) << c.what;
        else
            EXPECT_EQ(0u, reply.rfind("error unknown adapter ", 0)) << c.what << ": " << reply;
        // Looking at all three adapters also catches a request that switches the wrong one, or one
        // that reports an error after changing something.
        for (const ce::AdapterInfo& a : {quoted, accented, high}) {
            DWORD state = 0xdeadbeef;
            ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ce::sim::GetPower(a.name, &state));
            bool named = c.adapter != nullptr && a.name == c.adapter;
            EXPECT_EQ(named ? 3u : 0u, state) << c.what << ": " << a.name;
        }
    }
    ce::sim::Reset();
}

}  // namespace
