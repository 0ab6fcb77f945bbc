// Link arrivals and removals from rtnetlink (RTMGRP_LINK), and the first IPv4 address
// and default gateway of an interface. RTM_NEWLINK/RTM_DELLINK are read with the
// kernel's own NLMSG_*/RTA_* walking macros.
#pragma once

#include "base/Fd.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace ce::linuxdev {

struct LinkChange {
    bool removed = false;  // RTM_DELLINK; else RTM_NEWLINK (new, or a change of a known link)
    unsigned index = 0;
    unsigned type = 0;  // ARPHRD_*
    std::string name;   // IFLA_IFNAME; may be empty
};

// A non-blocking NETLINK_ROUTE socket in the link group, or an invalid Fd (*error: errno).
Fd OpenLinkSocket(int* error);
// Appends the link messages of one datagram; anything else, or anything cut short, is skipped.
void DecodeLinkMessages(const void* data, size_t size, std::vector<LinkChange>* changes);

enum class LinkRead { kDrained, kOverrun, kEnded };
// Reads every datagram waiting, until EAGAIN. kOverrun: the kernel dropped messages
// (ENOBUFS), so the caller should compare its view with sysfs again.
LinkRead ReadLinkChanges(int fd, std::vector<LinkChange>* changes);

struct Ipv4 {
    std::string address;
    std::string mask;
};
// The first IPv4 address of each interface, as the kernel lists them (getifaddrs).
std::map<std::string, Ipv4> FirstIpv4Addresses();
// The gateway of the interface's default route in PROC/net/route; "" when it has none.
std::string DefaultGateway(const std::string& procRoot, const std::string& interface);

}  // namespace ce::linuxdev
