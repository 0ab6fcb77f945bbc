/*
 * Turns one request line into one reply that begins with "ok" or "error". HandleRequest passes the
 * line to Dispatch, which splits it into words, finds the verb in the shared table, checks the
 * argument count and calls that verb's function. The list verbs write their JSON straight into the
 * caller's buffer, while the short ones return a string that Dispatch appends. Nothing is kept
 * here between requests: window and adapter state is asked for anew each time. An exception on the
 * way is turned into an error reply.
 */
#include "control/ControlProtocol.h"

#include "base/Text.h"
#include "control/Verbs.h"
#include "device/Device.h"
#include "user/Input.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string_view>

namespace ce::control {
namespace {

// JSON values written straight into the reply, as nlohmann::json's compact dump
// writes them (ensure_ascii off): the reply's bytes are the same.
void AppendNumber(std::string& out, long long value) {
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room and its error code can be ignored.
    char buffer[24];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)error;
    out.append(buffer, end);
}

void AppendBool(std::string& out, bool value) { out += value ? "true" : "false"; }

void AppendHandle(std::string& out, HWND hwnd) {
    // No window is the JSON null, without quotes. Any other handle is a quoted string of at least
    // eight hex digits: 0x1a gives "0x0000001a".
    if (hwnd == nullptr) {
        out += "null";
        return;
    }
    char buffer[24];
    int length = std::snprintf(buffer, sizeof buffer, "\"0x%08llx\"",
                               static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwnd)));
    out.append(buffer, static_cast<std::size_t>(length));
}

// Appends code point `c` escaped as a JSON string's character.
void AppendEscaped(std::string& out, char32_t c) {
    switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
    }
    if (c < 0x20) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
        out += buffer;
        return;
    }
    // AppendUtf8 takes no surrogates. Both callers keep to that: one passes single bytes, the
    // other joins or replaces surrogates first.
    text::AppendUtf8(out, c);
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view latin1) {
    out += '"';
    // The loop variable must be unsigned: the byte 0xE9 in a signed char would widen to 0xFFFFFFE9
    // instead of U+00E9.
    for (unsigned char c : latin1) AppendEscaped(out, c);
    out += '"';
}

void AppendJsonString(std::string& out, const std::u16string& text) {
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // U+1F600. The extra step of `i` keeps the low half from being read again as a lone
            // surrogate.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;  // a lone surrogate, as Utf16ToUtf8 writes it
        }
        AppendEscaped(out, c);
    }
    out += '"';
}

namespace {

// Request bytes echoed in a reason, printable ASCII only.
std::string Printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        // The backslash is escaped too (as \x5c), so an echoed \x0a can only stand for a real
        // newline byte.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        }
    }
    return out;
}

bool ParseControlId(const std::string& text, int* id) {
    // Five digits at most keep `value` at 99999 or below, so the sum cannot overflow. Leading
    // zeros count: "00007" is 7, but "000007" is refused.
    if (text.empty() || text.size() > 5) return false;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    // 65535 passes and 65536 does not. `*id` is written only on success.
    if (value > 0xFFFF) return false;
    *id = static_cast<int>(value);
    return true;
}

// The reply to a failed injection: a full input queue, or `otherwise`.
std::string InputFailure(const std::string& otherwise) {
    // Reads the calling thread's last error, so nothing that sets it may come between the failed
    // injection and this call.
    if (GetLastError() == ERROR_NOT_ENOUGH_QUOTA) return "error input queue full";
    return otherwise;
}

using text::Utf8ToLatin1;

// `items`, each written by `write`, with `separator` between them.
template <class Items, class Write>
void AppendJoined(std::string& out, const Items& items, const char* separator, Write write) {
    // Empty before the first item and the separator from then on, so an empty list comes out as
    // "ok []".
    const char* before = "";
    for (const auto& item : items) {
        out += before;
        before = separator;
        write(item);
    }
}

// "ok" and a JSON list of `items`, each written by `write`.
template <class Items, class Write>
void AppendOkList(std::string& out, const Items& items, Write write) {
    out += "ok [";
    AppendJoined(out, items, ",", write);
    out += ']';
}

void Windows(std::string& out) {
    AppendOkList(out, user::SnapshotWindows(), [&out](const user::WindowInfo& w) {
        out += "{\"hwnd\":";
        AppendHandle(out, w.hwnd);
        out += ",\"class\":";
        AppendJsonString(out, w.className);
        out += ",\"id\":";
        AppendNumber(out, w.id);
        out += ",\"text\":";
        AppendJsonString(out, w.text);
        // The four numbers are the edges left, top, right, bottom, not a position and a size.
        out += ",\"rect\":[";
        AppendNumber(out, w.rect.left);
        out += ',';
        AppendNumber(out, w.rect.top);
        out += ',';
        AppendNumber(out, w.rect.right);
        out += ',';
        AppendNumber(out, w.rect.bottom);
        out += "],\"visible\":";
        AppendBool(out, w.visible);
        out += ",\"focused\":";
        AppendBool(out, w.focused);
        out += ",\"owner\":";
        AppendHandle(out, w.owner);
        out += ",\"parent\":";
        AppendHandle(out, w.parent);
        out += '}';
    });
}

std::string Click(const std::string& idText) {
    int id = 0;
    if (!ParseControlId(idText, &id)) return "error bad control id (0 to 65535)";
    HWND dialog = user::ActiveDialog();
    if (dialog == nullptr) return "error no active dialog";
    user::ControlState control;
    if (!user::FindControl(dialog, id, &control))
        return "error no control " + std::to_string(id) + " in the active dialog";
    std::string name = "control " + std::to_string(id);
    if (!control.visible) return "error " + name + " is not visible";
    if (!control.enabled) return "error " + name + " is disabled";
    // The control was looked up a moment ago and may have vanished since, so the injection can
    // fail even after the checks above.
    if (!user::InjectClick(control.hwnd)) return InputFailure("error " + name + " is gone");
    return "ok";
}

// A word of `words` is the thing of the same place in `things`.
template <class Thing, std::size_t N>
const Thing* Lookup(std::string_view word, Words words, const Thing (&things)[N]) {
    // Bounded by both counts. The result points into `things`, so that array must outlive its use;
    // the callers' tables are static.
    for (std::size_t i = 0; i < words.count && i < N; ++i)
        if (word == words.first[i]) return &things[i];
    return nullptr;
}

// "(a, b, c)": the names of `items` (what a word may be), for a reason.
template <class Items, class Name>
void AppendChoices(std::string& out, const Items& items, Name name) {
    out += '(';
    AppendJoined(out, items, ", ", [&](const auto& item) { out += name(item); });
    out += ')';
}

void Key(std::string_view name, std::string& out) {
    static const user::Key kKeys[] = {user::Key::Escape, user::Key::Enter, user::Key::Space, user::Key::Tab};
    // This compares only the counts. The order must match as well, since Lookup pairs name and key
    // by position.
    static_assert(std::size(kKeys) == std::size(kKeyNames), "a key for each of the verb's names");
    const Words names = kVerbs[kKey].arguments[0].words;
    const user::Key* key = Lookup(name, names, kKeys);
    if (key == nullptr) {
        out += "error unknown key ";
        AppendChoices(out, names, [](std::string_view word) { return word; });
        return;
    }
    if (!user::InjectKey(*key)) {
        out += InputFailure("error no window has the focus");
        return;
    }
    out += "ok";
}

std::string Close() {
    HWND dialog = user::ActiveDialog();
    if (dialog == nullptr) return "error no active dialog";
    if (!user::InjectClose(dialog)) return InputFailure("error the dialog is gone");
    return "ok";
}

void Adapters(std::string& out) {
    AppendOkList(out, TheDevice().AllAdapters(), [&out](const AdapterInfo& a) {
        out += "{\"name\":";
        AppendJsonString(out, a.name);
        out += ",\"wireless\":";
        AppendBool(out, a.wireless);
        // The string is left open here and closed after the number: power 3 gives "D3".
        out += ",\"power\":\"D";
        AppendNumber(out, a.power);
        out += "\"}";
    });
}

std::string Power(const std::string& name, std::string_view stateText) {
    static const DWORD kStates[] = {0, 1, 2, 3, 4};
    static_assert(std::size(kStates) == std::size(kPowerStates), "a state for each of its names");
    const DWORD* state = Lookup(stateText, kVerbs[kPower].arguments[1].words, kStates);
    // The state is checked before the name, so a request wrong in both is told about the state.
    if (state == nullptr) return "error bad power state (D0 to D4)";
    std::string adapter;
    // A name that cannot be converted gets the same reply as one the device does not know. UTF-8
    // C3 A9 becomes the single byte 0xE9 that the device is asked for.
    if (!Utf8ToLatin1(name, &adapter)) return "error unknown adapter " + Printable(name);
    DWORD result = TheDevice().SetPower(adapter, *state);
    if (result == ERROR_SUCCESS) return "ok";
    if (result == ERROR_FILE_NOT_FOUND) return "error unknown adapter " + Printable(name);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "error power change failed (error %lu)",
                  static_cast<unsigned long>(result));
    return buffer;
}

// Appends the reply to `line` to `out`.
void Dispatch(std::string_view line, std::string& out) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
        out += "error empty request";
        return;
    }
    // The verb and its arguments, and one word more for a request that has too many.
    std::string_view words[MaxRequestWords() + 1];
    std::size_t count = 0;
    std::string_view::size_type start = 0;
    for (;;) {
        std::string_view::size_type space = line.find(' ', start);
        std::string_view word = line.substr(start, space == std::string_view::npos ? space : space - start);
        // Catches a leading, doubled or trailing space: "click " leaves an empty second word after
        // its space.
        if (word.empty()) {
            out += "error malformed request (one space between words)";
            return;
        }
        // Words beyond the array are counted but not stored, so a long request cannot overrun it
        // and still fails the argument count below.
        if (count < std::size(words)) words[count] = word;
        ++count;
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    const VerbInfo* verb = FindVerb(words[0]);
    if (verb == nullptr) {
        out += "error unknown request ";
        AppendChoices(out, kVerbs, [](const VerbInfo& v) { return v.name; });
        return;
    }
    // `count` includes the verb itself. This check must precede the switch, which reads words[1]
    // and words[2] without looking at `count`.
    if (count - 1 != verb->argumentCount) {
        out += "error wrong number of arguments for ";
        out += verb->name;
        return;
    }
    // The verb's index in kVerbs is taken as its enumerator, so the table and the enum must keep
    // the same order.
    switch (static_cast<Verb>(verb - kVerbs)) {
    case kWindows: return Windows(out);
    case kClick: out += Click(std::string(words[1])); return;
    case kKey: return Key(words[1], out);
    case kClose: out += Close(); return;
    case kAdapters: return Adapters(out);
    case kPower: out += Power(std::string(words[1]), words[2]); return;
    case kVerbCount: break;
    }
    out += "error internal error";
}

}  // namespace

void HandleRequest(const std::string& line, std::string& out) {
    // `out` may already hold earlier replies of the same connection. Cutting back to this length
    // drops only what this request wrote.
    const std::size_t start = out.size();
    try {
        Dispatch(line, out);
    } catch (const std::exception& e) {
        out.resize(start);  // no half-written reply before the error
        // Printable escapes any newline in the exception's text, which would otherwise split the
        // reply into two lines.
        out += "error internal error: " + Printable(e.what());
    } catch (...) {
        out.resize(start);
        out += "error internal error";
    }
}

std::string HandleRequest(const std::string& line) {
    std::string reply;
    HandleRequest(line, reply);
    return reply;
}

}  // namespace ce::control
