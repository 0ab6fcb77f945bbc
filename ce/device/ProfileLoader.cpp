#include "device/ProfileLoader.h"

#include "base/Escape.h"
#include "base/Sys.h"
#include "base/Text.h"

#include <iphlpapi.h>
#include <pm.h>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <unordered_set>

namespace ce {

namespace {

using Json = nlohmann::json;

// A fault at a JSON path, e.g. "/adapters/1/power".
struct Fault {
    // Empty for the root itself, which ParseProfile prints as "/".
    std::string path;
    // Printed as it stands, so text taken from the profile must go through EscapeForLine before it
    // is put here.
    std::string what;
};

// The IP Helper record's arrays are one byte longer than these limits, which leaves room for the
// terminating NUL.
constexpr size_t kMaxNameBytes = MAX_ADAPTER_NAME_LENGTH + 3;
constexpr size_t kMaxDescriptionBytes = MAX_ADAPTER_DESCRIPTION_LENGTH + 3;

// The parameter is unsigned so that bytes from 0x80 up give an index of 8 to 15, not a negative
// one; 0x1F gives "1F".
std::string HexDigits(unsigned char c) {
    static const char kHex[] = "0123456789ABCDEF";
    return {kHex[c >> 4], kHex[c & 0xF]};
}

// The pointer to member `key` of the value at `at`.
std::string Member(const std::string& at, const std::string& key) {
    // A key may hold the pointer's own separator: "a/b" under "/adapters/0" becomes
    // "/adapters/0/a~1b", still one segment.
    std::string segment;
    for (char c : key) {
        if (c == '~')
            segment += "~0";
        else if (c == '/')
            segment += "~1";
        else
            segment += c;
    }
    return at + "/" + EscapeForLine(segment);
}

std::string Text(const Json& adapter, const char* key, const std::string& at, size_t maxBytes, bool required,
                 const std::string& fallback) {
    auto it = adapter.find(key);
    if (it == adapter.end()) {
        if (required) throw Fault{at, std::string("missing \"") + key + "\""};
        return fallback;
    }
    if (!it->is_string()) throw Fault{Member(at, key), "expected a string"};
    std::string bytes;
    if (!text::Utf8ToLatin1(it->get<std::string>(), &bytes))
        throw Fault{Member(at, key), "characters beyond U+00FF cannot be 8-bit text"};
    if (bytes.size() > maxBytes)
        throw Fault{Member(at, key), "longer than " + std::to_string(maxBytes) + " bytes"};
    if (bytes.find('\0') != std::string::npos) throw Fault{Member(at, key), "contains a NUL character"};
    return bytes;
}

// Only a JSON boolean will do; 0, 1, null and "true" are faults.
bool Flag(const Json& adapter, const char* key, const std::string& at, bool fallback) {
    auto it = adapter.find(key);
    if (it == adapter.end()) return fallback;
    if (!it->is_boolean()) throw Fault{Member(at, key), "expected true or false"};
    return it->get<bool>();
}

DWORD Power(const Json& adapter, const std::string& at) {
    auto it = adapter.find("power");
    if (it == adapter.end()) return D0;
    const std::string where = at + "/power";
    if (it->is_number_unsigned() && it->get<uint64_t>() <= D4) return static_cast<DWORD>(it->get<uint64_t>());
    if (it->is_string()) {
        const std::string s = it->get<std::string>();
        if (s.size() == 2 && (s[0] == 'D' || s[0] == 'd') && s[1] >= '0' && s[1] <= '4')
            return static_cast<DWORD>(s[1] - '0');
    }
    throw Fault{where, "expected \"D0\"..\"D4\" or 0..4"};
}

void Mac(const Json& adapter, const std::string& at, AdapterInfo* info) {
    auto it = adapter.find("mac");
    if (it == adapter.end()) return;
    const std::string where = at + "/mac";
    if (!it->is_string()) throw Fault{where, "expected a string such as \"00:03:7F:0A:21:5C\""};
    const std::string s = it->get<std::string>();
    // Pairs of hex digits separated by ':' or '-': "xx", "xx:xx", ... up to 8 bytes.
    if (s.size() % 3 != 2 || s.size() > 8 * 3 - 1)
        throw Fault{where, "expected 1 to 8 bytes written as \"00:03:7F:0A:21:5C\""};
    info->mac = {};
    UINT count = 0;
    for (size_t i = 0; i < s.size(); i += 3) {
        if (i > 0 && s[i - 1] != ':' && s[i - 1] != '-')
            throw Fault{where, "bytes must be separated by ':' or '-'"};
        if (!isxdigit(static_cast<unsigned char>(s[i])) || !isxdigit(static_cast<unsigned char>(s[i + 1])))
            throw Fault{where, "not a hexadecimal byte: \"" + EscapeForLine(s.substr(i, 2)) + "\""};
        info->mac[count++] = static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16));
    }
    info->macLength = count;
}

std::string Address(const Json& adapter, const char* key, const std::string& at,
                    const std::string& fallback) {
    std::string text = Text(adapter, key, at, 15, false, fallback);
    in_addr parsed;
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1)
        throw Fault{Member(at, key), "not a dotted IPv4 address"};
    return text;
}

AdapterInfo Adapter(const Json& adapter, const std::string& at) {
    if (!adapter.is_object()) throw Fault{at, "expected an object"};
    static const char* const kKeys[] = {"name",  "description",  "mac", "wireless", "ssid",
                                        "power", "listed_at_d4", "ip",  "mask",     "gateway"};
    for (auto it = adapter.begin(); it != adapter.end(); ++it) {
        bool known = false;
        for (const char* key : kKeys) known = known || it.key() == key;
        if (!known) throw Fault{Member(at, it.key()), "unknown key"};
    }
    AdapterInfo info;
    info.name = Text(adapter, "name", at, kMaxNameBytes, true, "");
    if (info.name.empty()) throw Fault{at + "/name", "must not be empty"};
    for (size_t i = 0; i < info.name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(info.name[i]);
        if (c <= 0x20 || c == 0x7F)
            throw Fault{at + "/name", "byte " + std::to_string(i + 1) + " is 0x" + HexDigits(c) +
                                          "; a name holds no space or control character"};
    }
    info.description = Text(adapter, "description", at, kMaxDescriptionBytes, false, info.name);
    if (info.description.size() > kMaxDescriptionBytes)
        throw Fault{at, "no \"description\", and the name, its default, is longer than " +
                            std::to_string(kMaxDescriptionBytes) + " bytes"};
    Mac(adapter, at, &info);
    info.wireless = Flag(adapter, "wireless", at, false);
    info.type = info.wireless ? IF_TYPE_IEEE80211 : MIB_IF_TYPE_ETHERNET;
    auto ssid = adapter.find("ssid");
    if (ssid != adapter.end() && !ssid->is_null()) {
        if (!info.wireless) throw Fault{at + "/ssid", "a wired adapter has no SSID"};
        info.ssid = Text(adapter, "ssid", at, 32, false, "");
        if (info.ssid.empty()) throw Fault{at + "/ssid", "empty; use null for not associated"};
    }
    info.power = Power(adapter, at);
    info.listedAtD4 = Flag(adapter, "listed_at_d4", at, true);
    info.ipAddress = Address(adapter, "ip", at, "0.0.0.0");
    info.ipMask = Address(adapter, "mask", at, "0.0.0.0");
    info.gateway = Address(adapter, "gateway", at, "0.0.0.0");
    return info;
}

// The number of adapters is checked before the first is built, and the first fault found ends the
// walk.
std::vector<AdapterInfo> Profile(const Json& root) {
    if (!root.is_object()) throw Fault{"", "expected an object with \"adapters\""};
    for (auto it = root.begin(); it != root.end(); ++it)
        if (it.key() != "adapters") throw Fault{Member("", it.key()), "unknown key"};
    auto list = root.find("adapters");
    if (list == root.end()) throw Fault{"", "missing \"adapters\""};
    if (!list->is_array()) throw Fault{"/adapters", "expected an array"};
    if (list->size() > kProfileMaxAdapters)
        throw Fault{"/adapters", "more than " + std::to_string(kProfileMaxAdapters) + " adapters"};
    std::vector<AdapterInfo> adapters;
    std::unordered_set<std::string> names;  // ASCII letters folded: names match case-blind
    for (size_t i = 0; i < list->size(); ++i) {
        const std::string at = "/adapters/" + std::to_string(i);
        AdapterInfo info = Adapter((*list)[i], at);
        std::string folded = info.name;
        // Folds by hand so that the locale plays no part and bytes from 0x80 up stay distinct.
        // "AR6K" and "ar6k" collide, while info.name keeps the case it was written in.
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!names.insert(std::move(folded)).second)
            throw Fault{at + "/name", "\"" + EscapeForLine(info.name) + "\" is listed twice"};
        // Indexes follow the order in the file and start at 1.
        info.index = static_cast<DWORD>(i + 1);
        adapters.push_back(std::move(info));
    }
    return adapters;
}

// Line and column (from 1) of a byte offset.
std::string Place(const std::string& text, size_t offset) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// nlohmann's message without its "[json.exception.<kind>.<id>] " prefix and the
// "parse error at line .., column ..: " that repeats the place.
std::string JsonFault(const Json::exception& e) {
    std::string message = e.what();
    const size_t bracket = message.find("] ");
    if (message.compare(0, 1, "[") == 0 && bracket != std::string::npos) message.erase(0, bracket + 2);
    if (message.compare(0, 12, "parse error ") == 0) {
        const size_t colon = message.find(": ");
        if (colon != std::string::npos) message.erase(0, colon + 2);
    }
    return message;
}

// Finds where parsing stops, for faults whose exception carries no place
// (a number out of range, for one). Builds nothing.
class FaultLocator : public nlohmann::json_sax<Json> {
public:
    bool found = false;
    size_t offset = 0;  // of the first byte of the offending token

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string& token, const Json::exception& e) override {
        found = true;
        // A syntax error's position is just past the offending byte; other faults
        // are found once their whole token is read.
        if (dynamic_cast<const Json::parse_error*>(&e))
            offset = position ? position - 1 : 0;
        else
            offset = position >= token.size() ? position - token.size() : 0;
        return false;
    }
};

// Parses the same text again with the locator, because the exception in hand may not say where it
// arose. If the locator sees no fault, the message goes out without a place.
std::string ParseFailure(const std::string& text, const Json::exception& e) {
    FaultLocator locator;
    Json::sax_parse(text, &locator);
    if (!locator.found) return EscapeForLine(JsonFault(e));
    return Place(text, locator.offset) + ": " + EscapeForLine(JsonFault(e));
}

// Expects the mode of a file already known not to be regular.
const char* FileKind(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

// The file's text, or false and the fault. Reads at most one byte past the
// limit, whatever the file claims its size is.
bool ReadProfile(const std::string& path, std::string* text, std::string* fault) {
    // Non-blocking so that opening a FIFO without a writer returns at once.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *fault = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    struct stat st;
    std::string bytes;
    bool ok = false;
    if (fstat(fd, &st) != 0) {
        *fault = std::string("cannot be read: ") + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        *fault = std::string("is ") + FileKind(st.st_mode) + ", not a regular file";
    } else if (static_cast<unsigned long long>(st.st_size) > kProfileMaxBytes) {
        *fault = "larger than " + std::to_string(kProfileMaxBytes) + " bytes";
    } else {
        bytes.reserve(static_cast<size_t>(st.st_size));
        char chunk[4096];
        ok = true;
        while (ok && bytes.size() <= kProfileMaxBytes) {
            const ssize_t got = sys::RetryOnEintr([&] { return read(fd, chunk, sizeof chunk); });
            if (got == 0) break;
            if (got < 0) {
                *fault = std::string("cannot be read: ") + std::strerror(errno);
                ok = false;
            } else {
                bytes.append(chunk, static_cast<size_t>(got));
            }
        }
        if (ok && bytes.size() > kProfileMaxBytes) {
            *fault = "larger than " + std::to_string(kProfileMaxBytes) + " bytes";
            ok = false;
        }
    }
    close(fd);
    if (ok) *text = std::move(bytes);
    return ok;
}

}  // namespace

bool ParseProfile(const std::string& text, const std::string& origin, std::vector<AdapterInfo>* adapters,
                  std::string* error) {
    const std::string prefix = "profile " + EscapeForLine(origin) + ": ";
    Json root;
    try {
        root = Json::parse(text);
    } catch (const Json::exception& e) {
        *error = prefix + ParseFailure(text, e);
        return false;
    }
    try {
        std::vector<AdapterInfo> parsed = Profile(root);
        *adapters = std::move(parsed);
        return true;
    } catch (const Fault& fault) {
        *error = prefix + (fault.path.empty() ? "/" : fault.path) + ": " + fault.what;
        return false;
    } catch (const Json::exception& e) {
        *error = prefix + EscapeForLine(JsonFault(e));
        return false;
    }
}

bool LoadProfile(const std::string& path, std::vector<AdapterInfo>* adapters, std::string* error) {
    std::string text, fault;
    if (!ReadProfile(path, &text, &fault)) {
        *error = "profile " + EscapeForLine(path) + ": " + fault;
        return false;
    }
    return ParseProfile(text, path, adapters, error);
}

}  // namespace ce
