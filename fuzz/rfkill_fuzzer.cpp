// The linux device's rfkill event stream: records of any size (first-version 8
// bytes, longer ones, runts, ones longer than the reader's buffer) with any mix of
// ADD, DEL, CHANGE and unknown ops, some queued before the device starts, sent over
// a SOCK_SEQPACKET pair standing in for /dev/rfkill into the device on the laptop
// fixture tree. The device raises exactly the power events that the blocked state
// of wlan0's phy switches (rfkill1, rfkill2) goes through, after the start only,
// and never one for any other interface; GetPower and Adapters say D0 or D4, as sysfs does.
#include <fcntl.h>
#include <linux/rfkill.h>
#include <pm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "FuzzInput.h"
#include "ScratchTree.h"
#include "device/LinuxDevice.h"

namespace {

namespace fs = std::filesystem;
using Events = std::vector<std::pair<DWORD, std::string>>;

fs::path g_root;  // a copy of the laptop tree: rfkill0 platform, 1 and 2 phy0's, 3 bluetooth

// What the stream has told about each switch, and the events that follow from it.
class Model {
public:
    void Set(unsigned index, bool soft, bool hard) { m_switches[index] = {soft, hard}; }
    void Apply(const uint8_t* record, size_t size, Events* events) {
        if (size < RFKILL_EVENT_SIZE_V1) return;
        struct rfkill_event e;
        std::memcpy(&e, record, RFKILL_EVENT_SIZE_V1);
        if (e.op == RFKILL_OP_ADD || e.op == RFKILL_OP_CHANGE)
            m_switches[e.idx] = {e.soft != 0, e.hard != 0};
        else if (e.op == RFKILL_OP_DEL)
            m_switches.erase(e.idx);
        else
            return;
        const bool blocked = Blocked();
        if (events && blocked != m_told)
            events->emplace_back(blocked ? ce::kDevicePowerDown : ce::kDevicePowerUp, "wlan0");
        m_told = blocked;
    }
    void Start() { m_told = Blocked(); }
    bool Told() const { return m_told; }

private:
    bool Blocked() const {
        for (unsigned index : {1u, 2u}) {
            auto it = m_switches.find(index);
            if (it != m_switches.end() && (it->second.first || it->second.second)) return true;
        }
        return false;
    }
    std::map<unsigned, std::pair<bool, bool>> m_switches;
    bool m_told = false;
};

class Seen {
public:
    void Add(DWORD type, const std::string& adapter) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.emplace_back(type, adapter);
        m_changed.notify_all();
    }
    bool WaitFor(size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_events.size() >= n; });
    }
    Events Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Events m_events;
};

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text << "\n";
}

void Send(int fd, const void* data, size_t size) {
    FUZZ_CHECK(::send(fd, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size),
               "the kernel end cannot send a record");
}

// A record from the input: its size class, then its bytes; the index and the op
// pulled into the known range now and then, so the fixture's switches get hit.
std::vector<uint8_t> NextRecord(fuzz::Input& in) {
    const uint8_t how = in.Byte();
    size_t size;
    switch (how & 3) {
    case 0: size = RFKILL_EVENT_SIZE_V1; break;
    case 1: size = 1 + in.Number(6); break;      // a runt
    case 2: size = 9 + in.Number(55); break;     // a later version's record
    default: size = 65 + in.Number(100); break;  // more than the reader's buffer
    }
    std::vector<uint8_t> record = in.Bytes(size);
    record.resize(size, 0);
    if (size >= RFKILL_EVENT_SIZE_V1) {
        struct rfkill_event e;
        std::memcpy(&e, record.data(), RFKILL_EVENT_SIZE_V1);
        if (how & 0x04) e.idx %= 5;
        if (how & 0x08) e.op %= 4;
        std::memcpy(record.data(), &e, RFKILL_EVENT_SIZE_V1);
    }
    return record;
}

std::vector<uint8_t> Change(unsigned index, bool soft) {
    struct rfkill_event e;
    std::memset(&e, 0, sizeof e);
    e.idx = index;
    e.type = RFKILL_TYPE_WLAN;
    e.op = RFKILL_OP_CHANGE;
    e.soft = soft;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&e);
    return std::vector<uint8_t>(bytes, bytes + RFKILL_EVENT_SIZE_V1);
}

std::string Describe(const Events& events) {
    std::string text;
    for (const auto& e : events)
        text += (e.first == ce::kDevicePowerDown ? " down:"
                 : e.first == ce::kDevicePowerUp ? " up:"
                                                 : " other:") +
                e.second;
    return text.empty() ? " (none)" : text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_root = fuzz::MakeScratchTree("rfkill");
    fs::copy(fs::path(LINUX_FIXTURES) / "laptop", g_root,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    // sysfs at the start: each switch's soft and hard block from two bits.
    const uint8_t bits = in.Byte();
    Model model;
    bool phyBlocked = false;
    for (unsigned index = 0; index < 4; ++index) {
        const bool soft = bits >> (2 * index) & 1, hard = bits >> (2 * index + 1) & 1;
        const fs::path dir = g_root / "sys/class/rfkill" / ("rfkill" + std::to_string(index));
        WriteFile(dir / "soft", soft ? "1" : "0");
        WriteFile(dir / "hard", hard ? "1" : "0");
        model.Set(index, soft, hard);
        if ((index == 1 || index == 2) && (soft || hard)) phyBlocked = true;
    }

    int pair[2];
    FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) == 0, "socketpair");
    ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);
    const int kernel = pair[1];

    // What the kernel queued before the device read its start: no events for these.
    const unsigned before = in.Number(8);
    for (unsigned i = 0; i < before && in.Left() > 0; ++i) {
        const std::vector<uint8_t> record = NextRecord(in);
        Send(kernel, record.data(), record.size());
        model.Apply(record.data(), record.size(), nullptr);
    }
    model.Start();

    ce::LinuxDevice::Kernel k;
    k.sysfsRoot = (g_root / "sys").string();
    k.procRoot = (g_root / "proc").string();
    k.rfkill = ce::linuxdev::RfkillChannel(ce::Fd(pair[0]), true);
    Seen seen;
    Events expected;
    {
        ce::LinuxDevice device(std::move(k));
        device.Subscribe([&seen](DWORD type, const std::string& adapter) { seen.Add(type, adapter); });

        for (int i = 0; i < 32 && in.Left() > 0; ++i) {
            const std::vector<uint8_t> record = NextRecord(in);
            Send(kernel, record.data(), record.size());
            model.Apply(record.data(), record.size(), &expected);
        }
        // Unblock wlan0's phy, then block it: the last record raises the last event,
        // so once it is seen the device has read the whole stream.
        for (const std::vector<uint8_t>& record : {Change(1, false), Change(2, false), Change(1, true)}) {
            Send(kernel, record.data(), record.size());
            model.Apply(record.data(), record.size(), &expected);
        }
        FUZZ_CHECK(!expected.empty() && expected.back().first == ce::kDevicePowerDown, "the model");
        if (!seen.WaitFor(expected.size()))
            fuzz::Broken("events missing: expected" + Describe(expected) + ", raised" +
                         Describe(seen.Take()));

        // Power is sysfs's, which the stream never changed.
        const struct {
            const char* name;
            DWORD result;
            DWORD power;
        } powers[] = {{"wlan0", ERROR_SUCCESS, phyBlocked ? DWORD(D4) : DWORD(D0)},
                      {"wlan1", ERROR_SUCCESS, D0},
                      {"eth0", ERROR_SUCCESS, D0},
                      {"lo", ERROR_FILE_NOT_FOUND, 77}};
        for (const auto& p : powers) {
            DWORD state = 77;
            FUZZ_CHECK(device.GetPower(p.name, &state) == p.result, std::string("GetPower ") + p.name);
            FUZZ_CHECK(state == p.power, std::string("the power of ") + p.name);
        }
        for (const ce::AdapterInfo& a : device.Adapters())
            FUZZ_CHECK(a.power == D0 || a.power == D4, "an adapter's power is neither D0 nor D4");
    }
    const Events raised = seen.Take();
    if (raised != expected)
        fuzz::Broken("events: expected" + Describe(expected) + ", raised" + Describe(raised));
    ::close(kernel);
    return 0;
}
