#include "device/ProfileLoader.h"

#include <iphlpapi.h>
#include <pm.h>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <cctype>
#include <cstdio>
#include <strings.h>

namespace ce {

namespace {

using Json = nlohmann::json;

// A fault at a JSON path, e.g. "/adapters/1/power".
struct Fault {
    std::string path;
    std::string what;
};

// UTF-8 (already validated by the parser) to one byte per code point.
bool ToLatin1(const std::string& utf8, std::string* out) {
    std::string bytes;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            bytes += static_cast<char>(c);
            i += 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            if (cp > 0xFF) return false;
            bytes += static_cast<char>(cp);
            i += 2;
        } else {
            return false;
        }
    }
    *out = std::move(bytes);
    return true;
}

std::string Text(const Json& adapter, const char* key, const std::string& at, size_t maxBytes,
                 bool required, const std::string& fallback) {
    auto it = adapter.find(key);
    if (it == adapter.end()) {
        if (required) throw Fault{at, std::string("missing \"") + key + "\""};
        return fallback;
    }
    if (!it->is_string()) throw Fault{at + "/" + key, "expected a string"};
    std::string bytes;
    if (!ToLatin1(it->get<std::string>(), &bytes))
        throw Fault{at + "/" + key, "characters beyond U+00FF cannot be 8-bit text"};
    if (bytes.size() > maxBytes)
        throw Fault{at + "/" + key, "longer than " + std::to_string(maxBytes) + " bytes"};
    if (bytes.find('\0') != std::string::npos)
        throw Fault{at + "/" + key, "contains a NUL character"};
    return bytes;
}

bool Flag(const Json& adapter, const char* key, const std::string& at, bool fallback) {
    auto it = adapter.find(key);
    if (it == adapter.end()) return fallback;
    if (!it->is_boolean()) throw Fault{at + "/" + key, "expected true or false"};
    return it->get<bool>();
}

DWORD Power(const Json& adapter, const std::string& at) {
    auto it = adapter.find("power");
    if (it == adapter.end()) return D0;
    const std::string where = at + "/power";
    if (it->is_number_unsigned() && it->get<uint64_t>() <= D4)
        return static_cast<DWORD>(it->get<uint64_t>());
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
        if (!isxdigit(static_cast<unsigned char>(s[i])) ||
            !isxdigit(static_cast<unsigned char>(s[i + 1])))
            throw Fault{where, "not a hexadecimal byte: \"" + s.substr(i, 2) + "\""};
        info->mac[count++] = static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16));
    }
    info->macLength = count;
}

std::string Address(const Json& adapter, const char* key, const std::string& at,
                    const std::string& fallback) {
    std::string text = Text(adapter, key, at, 15, false, fallback);
    in_addr parsed;
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1)
        throw Fault{at + "/" + key, "not a dotted IPv4 address"};
    return text;
}

AdapterInfo Adapter(const Json& adapter, const std::string& at) {
    if (!adapter.is_object()) throw Fault{at, "expected an object"};
    static const char* const kKeys[] = {"name", "description", "mac", "wireless",
                                        "ssid", "power", "listed_at_d4", "ip",
                                        "mask", "gateway"};
    for (auto it = adapter.begin(); it != adapter.end(); ++it) {
        bool known = false;
        for (const char* key : kKeys) known = known || it.key() == key;
        if (!known) throw Fault{at + "/" + it.key(), "unknown key"};
    }
    AdapterInfo info;
    info.name = Text(adapter, "name", at, MAX_ADAPTER_NAME_LENGTH, true, "");
    if (info.name.empty()) throw Fault{at + "/name", "must not be empty"};
    info.description = Text(adapter, "description", at, MAX_ADAPTER_DESCRIPTION_LENGTH, false,
                            info.name);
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

std::vector<AdapterInfo> Profile(const Json& root) {
    if (!root.is_object()) throw Fault{"", "expected an object with \"adapters\""};
    for (auto it = root.begin(); it != root.end(); ++it)
        if (it.key() != "adapters") throw Fault{"/" + it.key(), "unknown key"};
    auto list = root.find("adapters");
    if (list == root.end()) throw Fault{"", "missing \"adapters\""};
    if (!list->is_array()) throw Fault{"/adapters", "expected an array"};
    std::vector<AdapterInfo> adapters;
    for (size_t i = 0; i < list->size(); ++i) {
        const std::string at = "/adapters/" + std::to_string(i);
        AdapterInfo info = Adapter((*list)[i], at);
        for (const AdapterInfo& earlier : adapters)
            if (strcasecmp(earlier.name.c_str(), info.name.c_str()) == 0)
                throw Fault{at + "/name", "\"" + info.name + "\" is listed twice"};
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

// nlohmann's message after its "[json.exception...] parse error at ...: " prefix.
std::string ParseFault(const char* what) {
    std::string message = what;
    size_t colon = message.find(": ");
    if (colon != std::string::npos) message = message.substr(colon + 2);
    return message;
}

}  // namespace

bool ParseProfile(const std::string& text, const std::string& origin,
                  std::vector<AdapterInfo>* adapters, std::string* error) {
    Json root;
    try {
        root = Json::parse(text);
    } catch (const Json::parse_error& e) {
        // e.byte counts from 1 and points just past the offending character.
        *error = "profile " + origin + ": " + Place(text, e.byte ? e.byte - 1 : 0) + ": " +
                 ParseFault(e.what());
        return false;
    }
    try {
        std::vector<AdapterInfo> parsed = Profile(root);
        *adapters = std::move(parsed);
        return true;
    } catch (const Fault& fault) {
        *error = "profile " + origin + ": " + (fault.path.empty() ? "/" : fault.path) + ": " +
                 fault.what;
        return false;
    }
}

bool LoadProfile(const std::string& path, std::vector<AdapterInfo>* adapters,
                 std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::string text;
    int fault = file ? 0 : errno;
    if (file) {
        char chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
        if (std::ferror(file)) fault = errno ? errno : EIO;
        std::fclose(file);
    }
    if (fault) {
        *error = "profile " + path + ": cannot be read: " + std::strerror(fault);
        return false;
    }
    return ParseProfile(text, path, adapters, error);
}

}  // namespace ce
