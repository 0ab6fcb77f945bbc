// The control socket's line protocol, apart from the socket: one request line in,
// one reply line out. Internal to the CE layer.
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
// "error REASON"; a reply never contains a newline.
#pragma once

#include <string>

namespace ce::control {

// Answers one request (without its newline). Never throws; callable from any thread.
std::string HandleRequest(const std::string& line);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);

}  // namespace ce::control
