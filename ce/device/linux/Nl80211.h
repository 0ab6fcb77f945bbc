// The SSID of a station interface, from nl80211 (NL80211_CMD_GET_INTERFACE) through
// libnl-genl-3. One generic-netlink socket, used by one query at a time.
#pragma once

#include <memory>
#include <mutex>
#include <string>

struct nl_sock;

namespace ce::linuxdev {

class Nl80211 {
public:
    // Connects and resolves the nl80211 family; when either fails, every query fails.
    Nl80211();
    ~Nl80211();
    Nl80211(const Nl80211&) = delete;
    Nl80211& operator=(const Nl80211&) = delete;

    // True with the SSID when the interface is associated; false when it is not, is not
    // an 802.11 interface, or the kernel gives no answer.
    bool QuerySsid(unsigned ifindex, std::string* ssid);

private:
    void Connect();

    std::mutex m_mutex;
    nl_sock* m_socket = nullptr;
    int m_family = -1;
};

}  // namespace ce::linuxdev
