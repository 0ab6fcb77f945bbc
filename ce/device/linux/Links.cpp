/*
 * Turns kernel network state into plain values. For link events, OpenLinkSocket joins the link
 * group, ReadLinkChanges empties that socket, and DecodeLinkMessages splits each datagram into
 * LinkChange entries, in order of arrival. Addresses and the gateway are separate snapshots, taken
 * afresh on each call and not tied to the socket.
 */
#include "device/linux/Links.h"

#include "base/Sys.h"
#include "device/linux/Files.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <utility>

namespace ce::linuxdev {

Fd OpenLinkSocket(int* error) {
    *error = 0;
    Fd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!fd) {
        *error = errno;
        return fd;
    }
    sockaddr_nl address;
    // The zeroed nl_pid lets the kernel choose the socket's port id.
    std::memset(&address, 0, sizeof address);
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK;
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        *error = errno;
        return Fd();
    }
    return fd;
}

// DATA must be aligned for nlmsghdr, as its bytes are read in place through a cast pointer.
void DecodeLinkMessages(const void* data, size_t size, std::vector<LinkChange>* changes) {
    // The messages of one datagram, each checked against what is left of it (by hand:
    // NLMSG_OK compares the header's unsigned length with an int).
    const unsigned char* at = static_cast<const unsigned char*>(data);
    size_t remaining = size;
    while (remaining >= sizeof(nlmsghdr)) {
        const nlmsghdr* header = reinterpret_cast<const nlmsghdr*>(at);
        size_t messageSize = header->nlmsg_len;
        // A length below the header size would never advance the walk, and one past the end would
        // read beyond the datagram; both end the decoding, and the changes found before stay.
        if (messageSize < sizeof(nlmsghdr) || messageSize > remaining) break;
        // The last message may come without its padding: with 45 bytes left and a length of 45,
        // the aligned step of 48 is cut to 45, so remaining cannot wrap below zero. Stepping
        // before the type checks lets them use continue.
        size_t step = std::min<size_t>(NLMSG_ALIGN(messageSize), remaining);
        at += step;
        remaining -= step;
        if (header->nlmsg_type != RTM_NEWLINK && header->nlmsg_type != RTM_DELLINK) continue;
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) continue;
        const ifinfomsg* info = static_cast<const ifinfomsg*>(NLMSG_DATA(const_cast<nlmsghdr*>(header)));
        LinkChange change;
        change.removed = header->nlmsg_type == RTM_DELLINK;
        change.index = static_cast<unsigned>(info->ifi_index);
        change.type = info->ifi_type;
        int length = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(ifinfomsg)));
        for (rtattr* attribute = IFLA_RTA(const_cast<ifinfomsg*>(info)); RTA_OK(attribute, length);
             attribute = RTA_NEXT(attribute, length)) {
            if (attribute->rta_type != IFLA_IFNAME) continue;
            const char* name = static_cast<const char*>(RTA_DATA(attribute));
            // The payload size bounds the name, so a missing terminator does not carry the read
            // into the next attribute.
            change.name.assign(name, strnlen(name, RTA_PAYLOAD(attribute)));
        }
        changes->push_back(std::move(change));
    }
}

LinkRead ReadLinkChanges(int fd, std::vector<LinkChange>* changes) {
    alignas(nlmsghdr) unsigned char buffer[16384];
    LinkRead result = LinkRead::kDrained;
    for (;;) {
        const ssize_t n = sys::RetryOnEintr([&] { return ::recv(fd, buffer, sizeof buffer, 0); });
        if (n > 0) {
            DecodeLinkMessages(buffer, static_cast<size_t>(n), changes);
            continue;
        }
        if (n < 0 && errno == ENOBUFS) {
            // The error is reported once and the socket stays usable, so reading goes on; the
            // result remembers the loss until the queue is empty.
            result = LinkRead::kOverrun;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return result;
        return LinkRead::kEnded;
    }
}

std::map<std::string, Ipv4> FirstIpv4Addresses() {
    std::map<std::string, Ipv4> found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return found;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_name || !a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        // Later addresses of the same interface are ignored, which keeps the first one listed.
        if (found.count(a->ifa_name)) continue;
        char address[INET_ADDRSTRLEN] = "0.0.0.0", mask[INET_ADDRSTRLEN] = "0.0.0.0";
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, address, sizeof address);
        if (a->ifa_netmask)
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_netmask)->sin_addr, mask,
                        sizeof mask);
        found[a->ifa_name] = Ipv4{address, mask};
    }
    ::freeifaddrs(list);
    return found;
}

std::string DefaultGateway(const std::string& procRoot, const std::string& interface) {
    std::string found;
    bool header = true;  // the column names
    ForEachLine(procRoot + "/net/route", [&](const std::string& line) {
        if (std::exchange(header, false)) return true;
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refCount, use, metric, mask;
        if (!(fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >> mask))
            return true;
        if (name != interface || destination != "00000000" || mask != "00000000") return true;
        unsigned long flagBits = std::strtoul(flags.c_str(), nullptr, 16);
        if (!(flagBits & RTF_GATEWAY) || !(flagBits & RTF_UP)) return true;
        // The kernel prints the address word as it lies in memory, in network order.
        in_addr address;
        // On a little-endian machine "0102A8C0" becomes the bytes C0 A8 02 01 in memory, which
        // inet_ntop prints as 192.168.2.1.
        address.s_addr = static_cast<in_addr_t>(std::strtoul(gateway.c_str(), nullptr, 16));
        char text[INET_ADDRSTRLEN];
        if (::inet_ntop(AF_INET, &address, text, sizeof text) == nullptr) return true;
        found = text;
        return false;
    });
    return found;
}

}  // namespace ce::linuxdev
