// The linux device's sysfs readers on a tree made from the input: interfaces with
// any ifindex, type, address, phy80211 (a link to a phy, a folder, a dangling link)
// and driver, or missing any of them; rfkill switches with any type, soft and hard,
// under any rfkillN name; phys owning any of them. The readers give back exactly
// what the files say (a number as written, or the entry absent), each once, in
// order; the device lists the Ethernet interfaces but loopback, each at D0 or D4 as
// its phy's switches say (one an ifindex), and writes to /dev/rfkill only switches that exist.
#include <fcntl.h>
#include <iphlpapi.h>
#include <linux/rfkill.h>
#include <pm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "ScratchTree.h"
#include "device/LinuxDevice.h"

namespace {

namespace fs = std::filesystem;
using ce::linuxdev::NetInterface;
using ce::linuxdev::RfkillState;

// Each input is turned into a small sysfs tree under g_root, and what was written is recorded in
// maps beside it. The Sysfs readers' results are then checked against those records in both
// directions: nothing listed that was not written, and nothing complete left out. The checked
// results, byIndex and byName, in turn become the expectation for a LinuxDevice opened on the same
// tree. Its rfkill channel is one end of a socket pair, so the other end shows each record
// SetPower writes. The order matters, since the device checks rely on the reader checks having
// passed.
fs::path g_root;

// Text refers to the entry with the embedded NUL by its position, 16, so an entry inserted before
// it means changing that index too. 4294967295 and 4294967296 sit on either side of the largest
// value Number accepts.
const char* const kTexts[] = {"1\n",
                              "0\n",
                              "3\n",
                              "772\n",
                              "65534\n",
                              "4294967295\n",
                              "4294967296\n",
                              "18446744073709551616\n",
                              "-1\n",
                              " 3\n",
                              "+3\n",
                              "07\n",
                              "3 \r\n",
                              "1\n2\n",
                              "\n",
                              "",
                              "3\0002\n",
                              "wlan\n",
                              "bluetooth\n",
                              "a4:34:d9:00:00:02\n",
                              "00:11:22:33:44:55:66:77\n",
                              "00:11:22:33:44:55:66:77:88\n",
                              "a4:34:\n",
                              "A4:34:D9\n"};
const char* const kNames[] = {"eth0", "wlan0", "wlan1", "lo", "eth1"};

// A file's content: one of the table's, or bytes of the input.
std::string Text(fuzz::Input& in) {
    // The top bit chooses the table, otherwise the low five bits ask for 0 to 31 raw bytes: 0x82
    // gives entry 2, "3\n", and 0x05 asks for five bytes.
    const uint8_t how = in.Byte();
    if (how & 0x80) {
        const size_t i = (how & 0x7F) % (sizeof kTexts / sizeof kTexts[0]);
        // The table's one with a NUL inside it.
        return i == 16 ? std::string("3\0002\n", 4) : std::string(kTexts[i]);
    }
    const std::vector<uint8_t> bytes = in.Bytes(how & 0x1F);
    return std::string(bytes.begin(), bytes.end());
}

// A name a folder can have.
std::string FileName(fuzz::Input& in, size_t max) {
    // Asks for 1 to max bytes, provided max is at least 1.
    std::vector<uint8_t> bytes = in.Bytes(1 + in.Number(static_cast<uint32_t>(max - 1)));
    std::string name;
    // A slash would split the name into two path components and a NUL would end it early, so both
    // become underscores.
    for (uint8_t b : bytes) name += b == '/' || b == 0 ? '_' : static_cast<char>(b);
    // An empty name, "." or ".." would refer to a folder that already exists instead of a new
    // entry.
    if (name.empty() || name == "." || name == "..") name = "x";
    return name;
}

// The first form draws from few names, so the phys and the rfkill class often share one, and bit
// 0x40 adds a leading zero: 1 gives "rfkill1", 0x41 (65, and 65 % 6 is 5) gives "rfkill05". The
// other two forms give a 32-bit number or a free suffix.
std::string SwitchName(fuzz::Input& in) {
    const uint8_t how = in.Byte();
    if (how < 0x80) return std::string("rfkill") + (how & 0x40 ? "0" : "") + std::to_string(how % 6);
    if (how < 0xC0) return "rfkill" + std::to_string(in.Number(0xFFFFFFFFu));
    return "rfkill" + FileName(in, 12);
}

void Write(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Inserting a std::string writes its full length, so a NUL inside the text reaches the file.
    out << text;
}

// A file's first line, blanks at its end dropped.
std::string FirstLine(const std::string& text) {
    // Without a newline, find returns npos and substr takes the whole text. Only trailing spaces
    // and carriage returns go: "3 \r\n" becomes "3", while " 3\n" keeps its leading space and is
    // later refused by Number.
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// A value's file as the readers must take it: its first line, blanks at the end
// dropped, a decimal number that fits; anything else is no value.
std::optional<unsigned> Number(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string line = FirstLine(*text);
    if (line.empty()) return std::nullopt;
    // The limit is tested after every digit, so v is at most UINT_MAX before it is multiplied and
    // 64 bits cannot overflow, however long the line. "07" gives 7; "4294967296" is refused at its
    // last digit; a sign fails the digit test.
    uint64_t v = 0;
    for (char c : line) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
        if (v > UINT_MAX) return std::nullopt;
    }
    return static_cast<unsigned>(v);
}

// An empty optional means the file was never written, which differs from an empty string, a file
// with no content. An empty driver means no driver link, as FileName never returns an empty name.
struct WrittenInterface {
    std::optional<std::string> ifindex, type, address;
    int phy = -1;  // -1 none, 0 or 1 a link to that phy, 2 a folder, 3 a dangling link
    std::string driver;
};

// Follows the same rule as WrittenInterface: no value means no file.
struct WrittenSwitch {
    std::optional<std::string> type, soft, hard;
};

// Writes two lowercase hex digits a byte, high half first, joined by colons. The file may hold
// capitals, so the caller passes its line through Lower before comparing.
std::string MacText(const NetInterface& nif) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < nif.macLength; ++i) {
        if (i) text += ':';
        text += digits[nif.mac[i] >> 4];
        text += digits[nif.mac[i] & 15];
    }
    return text;
}

std::string Lower(std::string s) {
    // std::tolower is undefined for negative values other than EOF, and a plain char from the
    // input may be negative, hence the cast to unsigned char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Used to hold the single lookup to the listing. A field added to NetInterface is compared only
// once it is added here.
bool SameInterface(const NetInterface& a, const NetInterface& b) {
    return a.name == b.name && a.index == b.index && a.type == b.type && a.mac == b.mac &&
           a.macLength == b.macLength && a.wireless == b.wireless && a.driver == b.driver &&
           a.switches == b.switches;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_root = fuzz::MakeScratchTree("sysfs");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const fs::path sys = g_root / "sys";
    // Anything left from the previous input would appear in the listings without a record in this
    // run's maps.
    fs::remove_all(sys);
    const fs::path net = sys / "class/net", rfkill = sys / "class/rfkill", phys = sys / "class/ieee80211",
                   drivers = sys / "bus/drivers";
    for (const fs::path& dir : {net, rfkill, phys, drivers}) fs::create_directories(dir);

    // Two phys and the rfkillN entries they own.
    std::set<std::string> ofPhy[2];
    for (int p = 0; p < 2; ++p) {
        const fs::path phy = phys / ("phy" + std::to_string(p));
        fs::create_directory(phy);
        Write(phy / "name", "phy" + std::to_string(p) + "\n");
        for (uint32_t n = in.Number(3); n > 0; --n) {
            const std::string name = SwitchName(in);
            // A repeated name is harmless: create_directory leaves the existing folder alone and
            // the set keeps one copy. These names are drawn separately from the rfkill class
            // below, so a phy may own a switch that has no entry there.
            fs::create_directory(phy / name);
            ofPhy[p].insert(name);
        }
    }
    std::map<std::string, WrittenSwitch> switches;
    for (uint32_t n = in.Number(4); n > 0; --n) {
        const std::string name = SwitchName(in);
        const uint8_t files = in.Byte();
        // create_directory returns false for a name already used. Skipping it keeps the first
        // folder and its record in step.
        if (!fs::create_directory(rfkill / name)) continue;
        WrittenSwitch& s = switches[name];
        // The assignment yields the optional it filled, so the text recorded and the text written
        // are the same string.
        if (files & 1) Write(rfkill / name / "type", *(s.type = Text(in)));
        if (files & 2) Write(rfkill / name / "soft", *(s.soft = Text(in)));
        if (files & 4) Write(rfkill / name / "hard", *(s.hard = Text(in)));
        // Not recorded, since no check below depends on a switch's name file.
        if (files & 8) Write(rfkill / name / "name", Text(in));
    }
    std::map<std::string, WrittenInterface> interfaces;
    std::set<std::string> notFolders;
    for (uint32_t n = in.Number(4); n > 0; --n) {
        const uint8_t how = in.Byte();
        const std::string name = how < 0xC0 ? kNames[how % 5] : FileName(in, 16);
        const uint8_t files = in.Byte();
        const fs::path dir = net / name;
        // Catches a name already taken by either a folder or a plain file, so each name has one
        // record, in interfaces or in notFolders.
        if (fs::exists(fs::symlink_status(dir))) continue;
        if (files & 0x80) {  // not a folder at all
            Write(dir, Text(in));
            notFolders.insert(name);
            continue;
        }
        fs::create_directory(dir);
        WrittenInterface& w = interfaces[name];
        if (files & 1) Write(dir / "ifindex", *(w.ifindex = Text(in)));
        if (files & 2) Write(dir / "type", *(w.type = Text(in)));
        if (files & 4) Write(dir / "address", *(w.address = Text(in)));
        // The shift binds tighter than the mask, so this is bits 3 to 5: files 0x08 gives case 1
        // and 0x20 gives case 4. Values 0, 5, 6 and 7 leave the interface without phy80211.
        switch (files >> 3 & 7) {
        case 1:
            w.phy = 0;
            // The link resolves from the interface's own folder: two steps up from class/net/eth0
            // is class.
            fs::create_directory_symlink("../../ieee80211/phy0", dir / "phy80211");
            break;
        case 2:
            w.phy = 1;
            fs::create_directory_symlink("../../ieee80211/phy1", dir / "phy80211");
            break;
        case 3:
            w.phy = 2;
            fs::create_directory(dir / "phy80211");
            break;
        case 4:
            w.phy = 3;
            // Only phy0 and phy1 are created, so this target never exists.
            fs::create_directory_symlink("../../ieee80211/phy9", dir / "phy80211");
            break;
        default: break;
        }
        if (files & 0x40) {
            w.driver = FileName(in, 40);
            // Two interfaces may draw the same driver name; create_directories accepts a folder
            // that is already there.
            fs::create_directories(drivers / w.driver);
            fs::create_directory(dir / "device");
            // The link lies one folder deeper than phy80211, in class/net/eth0/device, so four
            // steps up reach the sys root.
            fs::create_directory_symlink("../../../../bus/drivers/" + w.driver, dir / "device/driver");
        }
    }
    // A folder phy80211 owns no switches here.
    auto phyEntries = [&](int phy) { return phy == 0 || phy == 1 ? ofPhy[phy] : std::set<std::string>{}; };

    const ce::linuxdev::Sysfs sysfs(sys.string());

    // Switches: each once, in index order, under its own name, with the values written.
    const std::vector<RfkillState> listed = sysfs.Switches();
    std::map<unsigned, RfkillState> byIndex;
    for (size_t i = 0; i < listed.size(); ++i) {
        const RfkillState& s = listed[i];
        // A strict comparison proves both the order and that no index repeats.
        FUZZ_CHECK(i == 0 || listed[i - 1].index < s.index, "switches out of order or twice");
        // The folder name is rebuilt from the index, so a folder "rfkill05" listed as index 5
        // passes only if "rfkill5" was written as well, and then has to match that folder's
        // values.
        const std::string name = "rfkill" + std::to_string(s.index);
        auto w = switches.find(name);
        FUZZ_CHECK(w != switches.end(), "a switch listed under another folder's name: " + name);
        FUZZ_CHECK(w->second.type && s.type == FirstLine(*w->second.type), "a switch's type");
        const std::optional<unsigned> soft = Number(w->second.soft), hard = Number(w->second.hard);
        FUZZ_CHECK(soft && hard, "a switch listed with soft or hard not a number: " + name);
        // Any non-zero number counts as blocked, so a file holding 3 reads as true.
        FUZZ_CHECK(s.soft == (*soft != 0) && s.hard == (*hard != 0), "a switch's blocks");
        FUZZ_CHECK(s.ofPhy == (ofPhy[0].count(name) || ofPhy[1].count(name)), "a switch's phy");
        RfkillState again;
        FUZZ_CHECK(sysfs.Switch(s.index, &again) && again.type == s.type && again.soft == s.soft &&
                       again.hard == s.hard && again.ofPhy == s.ofPhy,
                   "Switch and Switches disagree");
        byIndex[s.index] = s;
    }
    for (const auto& [name, w] : switches) {
        unsigned index;
        // Names that do not survive the round trip are not required to be listed: "rfkill05" may
        // parse as 5, but that is written back as "rfkill5". The parse is tested first, so index
        // is not used unless it succeeded.
        if (!ce::linuxdev::ParseSwitchName(name, &index) || "rfkill" + std::to_string(index) != name)
            continue;
        // (An empty type file has no line to read.)
        if (w.type && !w.type->empty() && Number(w.soft) && Number(w.hard))
            FUZZ_CHECK(byIndex.count(index), "a complete switch is missing: " + name);
    }

    // Interfaces: each folder with a numeric ifindex and type, once, in ifindex order.
    const std::vector<NetInterface> found = sysfs.Interfaces();
    std::map<std::string, NetInterface> byName;
    for (size_t i = 0; i < found.size(); ++i) {
        const NetInterface& nif = found[i];
        // Equal neighbours are allowed here, unlike for switches, because two folders may hold the
        // same ifindex.
        FUZZ_CHECK(i == 0 || found[i - 1].index <= nif.index, "interfaces out of ifindex order");
        FUZZ_CHECK(!byName.count(nif.name), "an interface listed twice");
        auto w = interfaces.find(nif.name);
        FUZZ_CHECK(w != interfaces.end(), "an interface that is no folder: " + nif.name);
        // An optional without a value never equals a number, so this also fails for an interface
        // listed with a missing or unreadable ifindex. The type check below works the same way.
        FUZZ_CHECK(Number(w->second.ifindex) == nif.index, "an ifindex not as written: " + nif.name);
        FUZZ_CHECK(Number(w->second.type) == nif.type, "a type not as written: " + nif.name);
        // Has to come before the loop below and MacText, which index the array by this length.
        FUZZ_CHECK(nif.macLength <= nif.mac.size(), "a MAC longer than its record");
        for (size_t b = nif.macLength; b < nif.mac.size(); ++b)
            FUZZ_CHECK(nif.mac[b] == 0, "bytes past the MAC's length");
        // A length of 0 stands for no MAC and is not compared with the address file.
        if (nif.macLength > 0)
            FUZZ_CHECK(w->second.address && MacText(nif) == Lower(FirstLine(*w->second.address)),
                       "a MAC not as written: " + nif.name);
        // Values 0 to 2 are the cases where phy80211 resolves to a folder. A dangling link, 3,
        // counts as not wireless.
        FUZZ_CHECK(nif.wireless == (w->second.phy >= 0 && w->second.phy <= 2), "wireless: " + nif.name);
        FUZZ_CHECK(nif.driver == w->second.driver, "a driver not as linked: " + nif.name);
        // For a plain phy80211 folder, a dangling link or none this set is empty, so a single
        // reported switch fails the check below.
        const std::set<std::string> entries = phyEntries(w->second.phy);
        for (size_t k = 0; k < nif.switches.size(); ++k) {
            FUZZ_CHECK(k == 0 || nif.switches[k - 1] < nif.switches[k], "a phy's switches twice");
            FUZZ_CHECK(entries.count("rfkill" + std::to_string(nif.switches[k])),
                       "a phy switch under another entry's name");
        }
        byName[nif.name] = nif;
    }
    for (const auto& [name, w] : interfaces) {
        if (Number(w.ifindex) && Number(w.type))
            FUZZ_CHECK(byName.count(name), "a complete interface is missing: " + name);
        NetInterface one;
        const bool ok = sysfs.Interface(name, &one);
        // The comparison with 0 binds first, so this reads as ok == (count > 0): the single lookup
        // must succeed for exactly the listed names.
        FUZZ_CHECK(ok == byName.count(name) > 0, "Interface and Interfaces disagree: " + name);
        if (ok) FUZZ_CHECK(SameInterface(one, byName[name]), "Interface and Interfaces disagree");
    }
    for (const std::string& name : notFolders) {
        NetInterface one;
        FUZZ_CHECK(!sysfs.Interface(name, &one), "a file read as an interface");
    }

    // The device over the tree, with a writable /dev/rfkill whose kernel end stays quiet.
    int pair[2];
    // SOCK_SEQPACKET keeps message boundaries, so each recv on pair[1] returns one write, and its
    // length can be checked as one record.
    FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) == 0, "socketpair");
    ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);
    ce::LinuxDevice::Kernel kernel;
    kernel.sysfsRoot = sys.string();
    kernel.procRoot = (g_root / "proc").string();
    kernel.rfkill = ce::linuxdev::RfkillChannel(ce::Fd(pair[0]), true);
    {
        // The inner block destroys the device before pair[1] is closed, so it does not lose its
        // peer while in use.
        ce::LinuxDevice device(std::move(kernel));
        const std::vector<ce::AdapterInfo> adapters = device.Adapters();
        std::vector<std::string> names, expected;
        // One adapter an ifindex: of folders sharing one, the first by name.
        for (const NetInterface& nif : found) {
            if (nif.type != 1 || nif.name == "lo") continue;
            // found is in ifindex order, so folders sharing an index are neighbours and comparing
            // with the last accepted one is enough. Interfaces skipped above do not claim the
            // index: if lo and wlan0 both hold 3, wlan0 is still expected.
            if (!expected.empty() && byName[expected.back()].index == nif.index) continue;
            expected.push_back(nif.name);
        }
        for (const ce::AdapterInfo& a : adapters) {
            names.push_back(a.name);
            const NetInterface& nif = byName[a.name];
            bool blocked = false;
            for (unsigned index : nif.switches) {
                auto s = byIndex.find(index);
                // A switch the phy owns but Switches did not list has no known state and blocks
                // nothing. With own switches 1 and 4, only 4 listed and soft-blocked, the result
                // is D4.
                blocked = blocked || (s != byIndex.end() && (s->second.soft || s->second.hard));
            }
            FUZZ_CHECK(a.power == (blocked ? DWORD(D4) : DWORD(D0)), "power: " + a.name);
            FUZZ_CHECK(a.type == (nif.wireless ? UINT(IF_TYPE_IEEE80211) : UINT(MIB_IF_TYPE_ETHERNET)),
                       "an adapter's type");
            FUZZ_CHECK(a.macLength <= a.mac.size() && !a.description.empty(), "an adapter's record");
            DWORD state = 77;
            FUZZ_CHECK(device.GetPower(a.name, &state) == ERROR_SUCCESS && state == a.power,
                       "GetPower and Adapters disagree: " + a.name);
        }
        FUZZ_CHECK(names == expected, "not the Ethernet interfaces but loopback, in order");
        for (const auto& [name, w] : interfaces) {
            if (std::find(names.begin(), names.end(), name) != names.end()) continue;
            // The preset value shows whether a failing GetPower leaves its output untouched. This
            // loop covers loopback, other types, incomplete folders and those whose ifindex an
            // earlier interface took.
            DWORD state = 77;
            FUZZ_CHECK(device.GetPower(name, &state) == ERROR_FILE_NOT_FOUND && state == 77,
                       "an unlisted interface has a power: " + name);
        }
        // Switching: only switches that exist are written, those of the adapter's phy,
        // or (switching on) a soft-blocked platform wlan switch.
        for (const ce::AdapterInfo& a : adapters) {
            // Nothing rewrites the tree between the calls, so byIndex still describes the switches
            // for both directions.
            for (DWORD power : {DWORD(D4), DWORD(D0)}) {
                const DWORD result = device.SetPower(a.name, power);
                FUZZ_CHECK(
                    result == ERROR_SUCCESS || result == ERROR_NOT_SUPPORTED || result == ce::kHardBlocked,
                    "SetPower: " + std::to_string(result));
                const std::vector<unsigned>& own = byName[a.name].switches;
                // Larger than a first-version record, so an oversized write shows its excess
                // length instead of being cut to the expected size.
                uint8_t record[64];
                ssize_t n;
                // Drains the queue after every SetPower, so each record is judged against the
                // adapter and power that caused it. With MSG_DONTWAIT an empty queue ends the loop
                // instead of blocking.
                while ((n = ::recv(pair[1], record, sizeof record, MSG_DONTWAIT)) > 0) {
                    FUZZ_CHECK(n == RFKILL_EVENT_SIZE_V1, "a write that is not a first-version record");
                    struct rfkill_event e;
                    std::memcpy(&e, record, sizeof e);
                    // The soft field must be 1 when switching off (D4) and 0 when switching on
                    // (D0).
                    FUZZ_CHECK(e.op == RFKILL_OP_CHANGE && e.soft == (power == D4), "a write's op");
                    auto s = byIndex.find(e.idx);
                    // Must precede the platform test below, which reads through s.
                    FUZZ_CHECK(s != byIndex.end(), "a write to a switch that does not exist");
                    const bool mine = std::find(own.begin(), own.end(), e.idx) != own.end();
                    const bool platform = power == D0 && !s->second.ofPhy && s->second.type == "wlan";
                    FUZZ_CHECK(mine || platform, "a write to another radio's switch");
                }
            }
        }
    }
    ::close(pair[1]);
    return 0;
}
