/*
 * Walks the class folders of a sysfs tree and fills NetInterface and RfkillState values from their
 * small text files. The parsers and the readers of whole entries build the result in a local and
 * assign the out parameter only on success, so a failed read leaves the caller's value alone.
 * Nothing is cached: each call goes to the tree again, and a listing skips entries whose required
 * files are gone. Read marks a switch as a phy's own when PhySwitches found its index below
 * class/ieee80211.
 */
#include "device/linux/Sysfs.h"

#include "device/linux/Files.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>

namespace ce::linuxdev {

namespace fs = std::filesystem;

namespace {

bool ReadLine(const fs::path& path, std::string* line) { return ReadFirstLine(path.string(), line); }

// Decimal digits only, and a value that fits: strtoul would take blanks, signs and
// bytes after a NUL, and wrap what is too big into a different number.
bool ReadUnsigned(const fs::path& path, unsigned* value) {
    std::string line;
    if (!ReadLine(path, &line) || line.empty()) return false;
    uint64_t v = 0;
    for (char c : line) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so v is at most UINT_MAX before the next multiplication and
        // cannot wrap 64 bits: 4294967295 passes, 4294967296 fails.
        if (v > UINT_MAX) return false;
    }
    *value = static_cast<unsigned>(v);
    return true;
}

// The rfkillN entries of a folder (a phy's), in index order.
std::vector<unsigned> SwitchesIn(const fs::path& dir) {
    std::vector<unsigned> found;
    std::error_code ec;
    // A folder that is missing or fails midway sets ec and ends the loop, leaving the entries
    // found so far.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        unsigned index;
        if (ParseSwitchName(it->path().filename().string(), &index)) found.push_back(index);
    }
    // Sorted as numbers, so 2 comes before 10, which names sorted as text would reverse.
    std::sort(found.begin(), found.end());
    return found;
}

bool ReadInterface(const fs::path& dir, NetInterface* out) {
    NetInterface nif;
    nif.name = dir.filename().string();
    // Only these two are required; without an address, phy or driver the interface is still
    // reported, with those fields at their defaults.
    if (!ReadUnsigned(dir / "ifindex", &nif.index) || !ReadUnsigned(dir / "type", &nif.type)) return false;
    std::string address;
    if (ReadLine(dir / "address", &address)) ParseMac(address, &nif.mac, &nif.macLength);
    std::error_code ec;
    nif.wireless = fs::is_directory(dir / "phy80211", ec);
    if (nif.wireless) nif.switches = SwitchesIn(dir / "phy80211");
    // Resolves the driver link to its target, whose last component is the driver's name. An
    // interface with no device behind it fails here and keeps an empty name.
    fs::path driver = fs::canonical(dir / "device" / "driver", ec);
    if (!ec) nif.driver = driver.filename().string();
    *out = std::move(nif);
    return true;
}

}  // namespace

bool ParseSwitchName(const std::string& name, unsigned* index) {
    const std::string prefix = "rfkill";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    // Nine digits reach at most 999999999, so v below cannot overflow 32 bits.
    if (name.size() - prefix.size() > 9) return false;
    // The kernel writes no leading zero: "rfkill01" is not rfkill1's folder.
    if (name[prefix.size()] == '0' && name.size() > prefix.size() + 1) return false;
    unsigned v = 0;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        v = v * 10 + static_cast<unsigned>(name[i] - '0');
    }
    *index = v;
    return true;
}

bool ParseMac(const std::string& text, std::array<uint8_t, 8>* mac, unsigned* length) {
    std::array<uint8_t, 8> bytes{};
    unsigned n = 0;
    size_t i = 0;
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    while (true) {
        // Runs before each pair, so an empty text, a lone digit, a trailing ':' and a ninth pair
        // all fail here. For "00:11", i goes 0, 2, 3, 5 and stops at the end with n at 2.
        if (n == bytes.size() || i + 2 > text.size()) return false;
        int hi = hex(text[i]), lo = hex(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[n++] = static_cast<uint8_t>(hi * 16 + lo);
        i += 2;
        if (i == text.size()) break;
        if (text[i] != ':') return false;
        ++i;
    }
    *mac = bytes;
    *length = n;
    return true;
}

std::vector<NetInterface> Sysfs::Interfaces() const {
    std::vector<NetInterface> found;
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(m_root) / "class" / "net", ec), end; !ec && it != end;
         it.increment(ec)) {
        NetInterface nif;
        if (ReadInterface(it->path(), &nif)) found.push_back(std::move(nif));
    }
    std::sort(found.begin(), found.end(), [](const NetInterface& a, const NetInterface& b) {
        return a.index != b.index ? a.index < b.index : a.name < b.name;
    });
    return found;
}

bool Sysfs::Interface(const std::string& name, NetInterface* out) const {
    // The name becomes one path component; these values would lead to class/net itself, its parent
    // or some other folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return false;
    return ReadInterface(fs::path(m_root) / "class" / "net" / name, out);
}

bool Sysfs::InterfaceAt(unsigned index, NetInterface* out) const {
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(m_root) / "class" / "net", ec), end; !ec && it != end;
         it.increment(ec)) {
        unsigned found;
        // Reads just ifindex until one matches; the other files are read for that entry alone.
        if (ReadUnsigned(it->path() / "ifindex", &found) && found == index)
            return ReadInterface(it->path(), out);
    }
    return false;
}

std::vector<unsigned> Sysfs::PhySwitches() const {
    std::vector<unsigned> ofPhy;
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(m_root) / "class" / "ieee80211", ec), end; !ec && it != end;
         it.increment(ec))
        for (unsigned index : SwitchesIn(it->path())) ofPhy.push_back(index);
    return ofPhy;
}

std::vector<RfkillState> Sysfs::Switches() const {
    // Gathered once for the whole list, where Switch walks the phys anew for its single entry.
    const std::vector<unsigned> ofPhy = PhySwitches();
    std::vector<RfkillState> found;
    for (unsigned index : SwitchesIn(fs::path(m_root) / "class" / "rfkill")) {
        RfkillState state;
        if (!Read(index, ofPhy, &state)) continue;
        found.push_back(std::move(state));
    }
    return found;
}

bool Sysfs::Switch(unsigned index, RfkillState* out) const { return Read(index, PhySwitches(), out); }

bool Sysfs::Read(unsigned index, const std::vector<unsigned>& ofPhy, RfkillState* out) const {
    const fs::path dir = fs::path(m_root) / "class" / "rfkill" / ("rfkill" + std::to_string(index));
    RfkillState state;
    state.index = index;
    unsigned soft, hard;
    if (!ReadLine(dir / "type", &state.type) || !ReadUnsigned(dir / "soft", &soft) ||
        !ReadUnsigned(dir / "hard", &hard))
        return false;
    state.soft = soft != 0;
    state.hard = hard != 0;
    state.ofPhy = std::find(ofPhy.begin(), ofPhy.end(), index) != ofPhy.end();
    *out = std::move(state);
    return true;
}

}  // namespace ce::linuxdev
