/*
 * Answers one control request by splitting the line into words, picking a handler by verb and
 * argument count, and turning the handler's result into a reply that starts with "ok" or "error".
 * The handlers keep no state of their own: they query or drive the windows and the device anew for
 * each request. Queries return their list as JSON on the same line, and actions return a bare
 * "ok". An exception from any handler is caught at the entry point and becomes an error reply.
 */
#include "control/ControlProtocol.h"

#include "base/Text.h"
#include "device/Device.h"
#include "user/Input.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace ce::control {
namespace {

using Json = nlohmann::ordered_json;

// Indent -1 keeps the JSON on one line, and line breaks inside strings are escaped, so the reply
// stays a single line. The replace handler puts U+FFFD for invalid UTF-8, where the default would
// throw.
std::string Dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json HandleValue(HWND hwnd) {
    // No window becomes JSON null rather than a string of zeros, so a client can test for a
    // missing owner or parent directly.
    if (hwnd == nullptr) return nullptr;
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%08llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwnd)));
    return buffer;
}

// Request bytes echoed in a reason, printable ASCII only.
std::string Printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        // The backslash is escaped too, as \x5c, so an escape in the reply cannot be confused with
        // the same characters typed in the request.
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
    // Five digits are at most 99999, so the sum below cannot overflow and the range test after the
    // loop is enough. Leading zeros count as digits: 00007 is 7, but 000007 is refused.
    if (text.empty() || text.size() > 5) return false;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > 0xFFFF) return false;
    *id = static_cast<int>(value);
    return true;
}

// The reply to a failed injection: a full input queue, or `otherwise`.
std::string InputFailure(const std::string& otherwise) {
    // Reads the thread's last error, so it must follow the failed injection with no call in
    // between that could change it.
    if (GetLastError() == ERROR_NOT_ENOUGH_QUOTA) return "error input queue full";
    return otherwise;
}

using text::Latin1ToUtf8;
using text::Utf8ToLatin1;

std::string Windows() {
    Json list = Json::array();
    for (const user::WindowInfo& w : user::SnapshotWindows()) {
        Json item;
        item["hwnd"] = HandleValue(w.hwnd);
        item["class"] = w.className;
        item["id"] = w.id;
        item["text"] = Utf16ToUtf8(w.text);
        item["rect"] = {w.rect.left, w.rect.top, w.rect.right, w.rect.bottom};
        item["visible"] = w.visible;
        item["focused"] = w.focused;
        item["owner"] = HandleValue(w.owner);
        item["parent"] = HandleValue(w.parent);
        list.push_back(std::move(item));
    }
    return "ok " + Dump(list);
}

std::string Click(const std::string& idText) {
    int id = 0;
    if (!ParseControlId(idText, &id)) return "error bad control id (0 to 65535)";
    HWND dialog = user::ActiveDialog();
    if (dialog == nullptr) return "error no active dialog";
    for (const user::WindowInfo& w : user::SnapshotWindows()) {
        // Only windows whose parent is the dialog itself are considered, and the first one with
        // the ID decides the reply.
        if (w.parent != dialog || w.id != id) continue;
        std::string name = "control " + std::to_string(id);
        if (!w.visible) return "error " + name + " is not visible";
        if (!w.enabled) return "error " + name + " is disabled";
        // The window can disappear between the snapshot and the injection, so a failure here is
        // reported as the control being gone.
        if (!user::InjectClick(w.hwnd)) return InputFailure("error " + name + " is gone");
        return "ok";
    }
    return "error no control " + std::to_string(id) + " in the active dialog";
}

std::string Key(const std::string& name) {
    static const struct {
        const char* name;
        user::Key key;
    } kKeys[] = {
        {"esc", user::Key::Escape},
        {"enter", user::Key::Enter},
        {"space", user::Key::Space},
        {"tab", user::Key::Tab},
    };
    for (const auto& k : kKeys) {
        if (name != k.name) continue;
        if (!user::InjectKey(k.key)) return InputFailure("error no window has the focus");
        return "ok";
    }
    return "error unknown key (esc, enter, space, tab)";
}

std::string Close() {
    HWND dialog = user::ActiveDialog();
    if (dialog == nullptr) return "error no active dialog";
    if (!user::InjectClose(dialog)) return InputFailure("error the dialog is gone");
    return "ok";
}

std::string PowerName(DWORD state) { return "D" + std::to_string(state); }

std::string Adapters() {
    Json list = Json::array();
    for (const AdapterInfo& a : TheDevice().AllAdapters()) {
        Json item;
        item["name"] = Latin1ToUtf8(a.name);
        item["wireless"] = a.wireless;
        item["power"] = PowerName(a.power);
        list.push_back(std::move(item));
    }
    return "ok " + Dump(list);
}

std::string Power(const std::string& name, const std::string& stateText) {
    // The length is tested first so that both characters exist, and the digit range makes the
    // subtraction below give 0 to 4.
    if (stateText.size() != 2 || stateText[0] != 'D' || stateText[1] < '0' || stateText[1] > '4')
        return "error bad power state (D0 to D4)";
    DWORD state = static_cast<DWORD>(stateText[1] - '0');
    std::string adapter;
    // A name that cannot be converted gets the same reply as one the device does not know, since
    // no adapter can bear it.
    if (!Utf8ToLatin1(name, &adapter)) return "error unknown adapter " + Printable(name);
    DWORD result = TheDevice().SetPower(adapter, state);
    if (result == ERROR_SUCCESS) return "ok";
    if (result == ERROR_FILE_NOT_FOUND) return "error unknown adapter " + Printable(name);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "error power change failed (error %lu)",
                  static_cast<unsigned long>(result));
    return buffer;
}

std::string Dispatch(std::string line) {
    // Dropped before the empty test, so a line holding only a carriage return counts as an empty
    // request.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) return "error empty request";
    std::vector<std::string> words;
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type space = line.find(' ', start);
        // For the last word `space` is npos, and substr stops at the end of the line. "power eth0
        // D4" is cut at 5 and 10 into three words; a leading, trailing or doubled space yields an
        // empty word and is refused.
        words.push_back(line.substr(start, space - start));
        if (words.back().empty()) return "error malformed request (one space between words)";
        if (space == std::string::npos) break;
        start = space + 1;
    }
    const std::string& verb = words[0];
    std::size_t args = words.size() - 1;
    if (verb == "windows" && args == 0) return Windows();
    if (verb == "click" && args == 1) return Click(words[1]);
    if (verb == "key" && args == 1) return Key(words[1]);
    if (verb == "close" && args == 0) return Close();
    if (verb == "adapters" && args == 0) return Adapters();
    if (verb == "power" && args == 2) return Power(words[1], words[2]);
    // A known verb gets here only when its argument count did not match above, so a new verb has
    // to be added to this test as well as to the dispatch lines.
    if (verb == "windows" || verb == "click" || verb == "key" || verb == "close" ||
        verb == "adapters" || verb == "power")
        return "error wrong number of arguments for " + verb;
    return "error unknown request (windows, click, key, close, adapters, power)";
}

}  // namespace

std::string HandleRequest(const std::string& line) {
    try {
        return Dispatch(line);
    } catch (const std::exception& e) {
        // The exception text may hold any bytes, so it is escaped to keep a newline from splitting
        // the reply.
        return "error internal error: " + Printable(e.what());
    } catch (...) {
        return "error internal error";
    }
}

}  // namespace ce::control
