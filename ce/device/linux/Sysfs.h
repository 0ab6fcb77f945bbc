// What the linux device reads from sysfs: network interfaces and rfkill switches.
// Every path is taken below a root ("/sys" on a machine, a fixture tree in tests);
// a file that cannot be read, or a number that is not plain decimal digits fitting
// 32 bits (ifindex, type, soft, hard), is treated as absent, never as an error. Only
// regular files are read, and only their first page (Files.h): a FIFO, a device or a
// link at an attribute's place is absent too.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ce::linuxdev {

struct NetInterface {
    std::string name;
    unsigned index = 0;  // ifindex
    unsigned type = 0;   // ARPHRD_*
    std::array<uint8_t, 8> mac{};
    unsigned macLength = 0;
    bool wireless = false;           // has phy80211
    std::string driver;              // the bound driver's name; may be empty
    std::vector<unsigned> switches;  // the phy's rfkill switches (class/net/IF/phy80211/rfkillN)
};

struct RfkillState {
    unsigned index = 0;
    std::string type;  // "wlan", "bluetooth", ...
    bool soft = false;
    bool hard = false;
    bool ofPhy = false;  // belongs to an 802.11 phy (class/ieee80211/PHY/rfkillN)
};

class Sysfs {
public:
    explicit Sysfs(std::string root) : m_root(std::move(root)) {}

    // class/net, in ifindex order (by name where a test root gives two one ifindex).
    std::vector<NetInterface> Interfaces() const;
    bool Interface(const std::string& name, NetInterface* out) const;
    // The interface of that ifindex, whatever it is called now.
    bool InterfaceAt(unsigned index, NetInterface* out) const;
    // class/rfkill, in index order.
    std::vector<RfkillState> Switches() const;
    bool Switch(unsigned index, RfkillState* out) const;

private:
    std::vector<unsigned> PhySwitches() const;
    bool Read(unsigned index, const std::vector<unsigned>& ofPhy, RfkillState* out) const;

    std::string m_root;
};

// "rfkill12" -> 12; false for any other name (leading zeros too).
bool ParseSwitchName(const std::string& name, unsigned* index);
// "00:11:22:33:44:55" -> bytes; false unless 1 to 8 hex pairs joined by ':'.
bool ParseMac(const std::string& text, std::array<uint8_t, 8>* mac, unsigned* length);

}  // namespace ce::linuxdev
