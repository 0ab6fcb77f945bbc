/*
 * Asks the kernel about one interface over a libnl socket and gathers the reply through callbacks.
 * QuerySsid builds the request, points three callbacks at an Answer on its own stack and receives
 * until done is set: OnValid stores the SSID, OnAck or OnError ends the wait. Connect is also the
 * recovery when receiving breaks off, and then runs under the mutex QuerySsid holds.
 */
#include "device/linux/Nl80211.h"

#include <linux/nl80211.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/netlink.h>

namespace ce::linuxdev {

namespace {

struct Answer {
    bool done = false;
    int error = 0;
    bool found = false;
    std::string ssid;
};

int OnValid(nl_msg* msg, void* arg) {
    Answer* answer = static_cast<Answer*>(arg);
    genlmsghdr* header = static_cast<genlmsghdr*>(nlmsg_data(nlmsg_hdr(msg)));
    nlattr* attributes[NL80211_ATTR_MAX + 1];
    if (nla_parse(attributes, NL80211_ATTR_MAX, genlmsg_attrdata(header, 0), genlmsg_attrlen(header, 0),
                  nullptr) < 0)
        return NL_SKIP;
    if (nlattr* ssid = attributes[NL80211_ATTR_SSID]) {
        answer->found = true;
        // An SSID is raw bytes that may include NUL, so the length comes from the attribute and
        // not from a terminator.
        answer->ssid.assign(static_cast<const char*>(nla_data(ssid)), static_cast<size_t>(nla_len(ssid)));
    }
    return NL_OK;
}

int OnAck(nl_msg*, void* arg) {
    static_cast<Answer*>(arg)->done = true;
    return NL_STOP;
}

int OnError(sockaddr_nl*, nlmsgerr* error, void* arg) {
    Answer* answer = static_cast<Answer*>(arg);
    answer->error = error->error;
    answer->done = true;
    return NL_STOP;
}

}  // namespace

Nl80211::Nl80211() { Connect(); }

Nl80211::~Nl80211() {
    if (m_socket) nl_socket_free(m_socket);
}

void Nl80211::Connect() {
    if (m_socket) nl_socket_free(m_socket);
    // Cleared first, so that a failure in a later step leaves the negative value on which
    // QuerySsid gives up before sending.
    m_family = -1;
    m_socket = nl_socket_alloc();
    if (!m_socket) return;
    if (genl_connect(m_socket) < 0) return;
    m_family = genl_ctrl_resolve(m_socket, "nl80211");
}

bool Nl80211::QuerySsid(unsigned ifindex, std::string* ssid) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_family < 0) return false;
    std::unique_ptr<nl_msg, void (*)(nl_msg*)> msg(nlmsg_alloc(), nlmsg_free);
    std::unique_ptr<nl_cb, void (*)(nl_cb*)> cb(nl_cb_alloc(NL_CB_DEFAULT), nl_cb_put);
    if (!msg || !cb) return false;
    if (!genlmsg_put(msg.get(), NL_AUTO_PORT, NL_AUTO_SEQ, m_family, 0, 0, NL80211_CMD_GET_INTERFACE, 0) ||
        nla_put_u32(msg.get(), NL80211_ATTR_IFINDEX, ifindex) < 0)
        return false;
    Answer answer;
    nl_cb_set(cb.get(), NL_CB_VALID, NL_CB_CUSTOM, OnValid, &answer);
    nl_cb_set(cb.get(), NL_CB_ACK, NL_CB_CUSTOM, OnAck, &answer);
    nl_cb_err(cb.get(), NL_CB_CUSTOM, OnError, &answer);
    if (nl_send_auto(m_socket, msg.get()) < 0) return false;
    while (!answer.done) {
        // OnError's NL_STOP can make the receive return a negative value with done already set;
        // the exchange is then over and the socket is kept.
        if (nl_recvmsgs(m_socket, cb.get()) >= 0) continue;
        // Left mid-answer, the socket's sequence numbers no longer match: start afresh.
        if (!answer.done) Connect();
        return false;
    }
    if (answer.error != 0 || !answer.found || answer.ssid.empty()) return false;
    *ssid = answer.ssid;
    return true;
}

}  // namespace ce::linuxdev
