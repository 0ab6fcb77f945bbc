// The control socket's line protocol, apart from the socket: one request line in,
// one reply line out. Internal to the CE layer. The verbs and their arguments are
// listed in Verbs.h; their replies:
//
//   windows                 ok [{"hwnd","class","id","text","rect","visible","focused","owner","parent"}...]
//   click ID                ok   (the control ID of the active dialog, clicked as a person would)
//   key esc|enter|space|tab ok   (a key press to the focused window)
//   close                   ok   (the active dialog's close box)
//   adapters                ok [{"name","wireless","power"}...]
//   power NAME D0..D4       ok   (the adapter's power set as another program would)
//
// Words are separated by exactly one space; a NAME is any bytes but space and
// newline. A trailing carriage return is dropped. Anything else gets
// "error REASON"; a reply never contains a newline. Input that finds the UI
// thread's queue full gets "error input queue full" and is not delivered at all.
//
// Adapter names are 8-bit text with one UTF-16 code unit per byte (U+0000 to
// U+00FF). `adapters` gives each byte as that code point in UTF-8; a NAME in
// `power` is UTF-8 text whose code points are the name's bytes, so the byte 0xE9
// is written C3 A9. A NAME that is not UTF-8, or has a code point above U+00FF,
// names no adapter.
#pragma once

#include "base/Text.h"

#include <string>
#include <string_view>

namespace ce::control {

// Answers one request (without its newline). Never throws; callable from any thread.
std::string HandleRequest(const std::string& line);
// The same, appending the reply to `out`, so that a connection's output buffer
// takes it with no allocation once it has grown.
void HandleRequest(const std::string& line, std::string& out);

// A JSON string, written as the replies write every string: `"`, `\`, and the
// control characters below U+0020 escaped (\b \f \n \r \t, else \u00xx), the rest
// as UTF-8. Latin-1 text: each byte is the code point of its value. UTF-16 text:
// a lone surrogate becomes U+FFFD, as in Utf16ToUtf8.
void AppendJsonString(std::string& out, std::string_view latin1);
void AppendJsonString(std::string& out, const std::u16string& text);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
using text::Utf16ToUtf8;

}  // namespace ce::control
