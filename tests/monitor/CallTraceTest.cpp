// The exact argument lists of every system call the monitor makes, read back
// from the layer's call trace. Alone in its binary: the trace is switched on
// before the first call into the layer.
#include "RadioStateMonitor.h"

#include "control/Trace.h"
#include "device/SimControl.h"

#include <msgqueue.h>
#include <nuiouser.h>
#include <pm.h>

#include <gtest/gtest.h>

#include <boost/bind/bind.hpp>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <cctype>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct TraceLine {
    std::string thread;
    std::string call;
};

std::vector<TraceLine> ReadTrace(const std::string& path)
{
    std::vector<TraceLine> lines;
    std::ifstream file(path);
    std::string text;
    while (std::getline(file, text)) {
        std::size_t end = text.find("] ");
        if (text.compare(0, 2, "[T") == 0 && end != std::string::npos)
            lines.push_back({ text.substr(1, end - 1), text.substr(end + 2) });
    }
    return lines;
}

// Matches one trace line against a pattern in which $0 is a null pointer, $P a
// non-null one, $X any hex value, $-1 INVALID_HANDLE_VALUE, and $A..$Z a handle
// that must be the same wherever the letter appears.
class CallMatcher
{
public:
    bool Match(const std::string& pattern, const std::string& line)
    {
        std::map<char, std::string> bound = m_bound;
        std::size_t at = 0;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            if (pattern[i] != '$') {
                if (at >= line.size() || line[at] != pattern[i])
                    return false;
                ++at;
                continue;
            }
            std::string digits;
            if (line.compare(at, 2, "0x") != 0)
                return false;
            at += 2;
            while (at < line.size() && std::isxdigit(static_cast<unsigned char>(line[at])))
                digits += line[at++];
            const bool pointerWide = digits.size() == 8 || digits.size() == 16;
            char what = pattern[++i];
            if (what == '-') {
                ++i;
                if (!pointerWide || digits.find_first_not_of("fF") != std::string::npos)
                    return false;
            } else if (what == '0') {
                if (!pointerWide || digits.find_first_not_of('0') != std::string::npos)
                    return false;
            } else if (what == 'P') {
                if (digits.empty() || digits.find_first_not_of('0') == std::string::npos)
                    return false;
            } else if (what != 'X') {
                auto found = bound.find(what);
                if (found == bound.end())
                    bound[what] = digits;
                else if (found->second != digits)
                    return false;
            } else if (digits.empty()) {
                return false;
            }
        }
        if (at != line.size())
            return false;
        m_bound = bound;
        return true;
    }

private:
    std::map<char, std::string> m_bound;
};

// Expects the patterns in order among the thread's lines of the given functions.
void ExpectCalls(const std::vector<TraceLine>& trace, const std::string& thread,
                 const std::vector<std::string>& functions, const std::vector<std::string>& patterns,
                 CallMatcher& matcher)
{
    std::vector<std::string> calls;
    for (const TraceLine& line : trace) {
        if (line.thread != thread)
            continue;
        for (const std::string& function : functions)
            if (line.call.compare(0, function.size() + 1, function + "(") == 0)
                calls.push_back(line.call);
    }
    std::size_t next = 0;
    for (const std::string& pattern : patterns) {
        while (next < calls.size() && !matcher.Match(pattern, calls[next]))
            ++next;
        EXPECT_LT(next, calls.size()) << "no call " << pattern << " on " << thread;
        if (next == calls.size())
            return;
        ++next;
    }
}

std::string Sized(const char* format, std::size_t a, std::size_t b = 0)
{
    char text[160];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(a), static_cast<unsigned>(b));
    return text;
}

struct Delivered {
    void OnState(bool on)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_states.push_back(on);
        m_thread = GetCurrentThreadId();
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<bool> m_states;
    DWORD m_thread = 0;
};

TEST(MonitorCallTrace, EveryCallCarriesItsExactArguments)
{
    char path[] = "/tmp/monitor-calls-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_NE(-1, fd);
    close(fd);
    setenv("CE_TRACE", path, 1);
    ASSERT_TRUE(ce::trace::Enabled()) << "the layer was called before the trace was switched on";

    Delivered delivered;
    {
        CRadioStateMonitor monitor;
        monitor.Start(boost::bind(&Delivered::OnState, &delivered, boost::placeholders::_1));
        for (int i = 0; i < 10000 && ce::sim::CallsOf("DeviceIoControl").empty(); ++i)
            Sleep(1);
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ce::sim::SetPower(ce::sim::kWirelessName, D4));
        {
            std::unique_lock<std::mutex> lock(delivered.m_mutex);
            ASSERT_TRUE(delivered.m_changed.wait_for(lock, std::chrono::seconds(10),
                                                     [&] { return !delivered.m_states.empty(); }));
        }
        monitor.Stop();
    }
    std::vector<TraceLine> trace = ReadTrace(path);
    std::remove(path);
    ASSERT_FALSE(trace.empty());
    const std::string owner = trace.front().thread;
    char worker[16];
    std::snprintf(worker, sizeof worker, "T%u", static_cast<unsigned>(delivered.m_thread));
    ASSERT_NE(owner, worker);

    CallMatcher matcher;
    ExpectCalls(trace, owner, { "CreateEventW", "EventModify", "CreateThread", "WaitForSingleObject", "CloseHandle" },
                {
                    "CreateEventW($0, 1, 0, NULL) = $E",
                    "EventModify($E, 0x00000002) = 0x00000001",
                    "CreateThread($0, 0, $P, $P, 0x00000000, $P) = $T",
                    "EventModify($E, 0x00000003) = 0x00000001",
                    "WaitForSingleObject($T, 0xffffffff) = 0x00000000",
                    "CloseHandle($T) = 0x00000001",
                    "CloseHandle($E) = 0x00000001",
                },
                matcher);
    ExpectCalls(trace, worker,
                { "CreateFileW", "CreateMsgQueue", "DeviceIoControl", "WaitForMultipleObjects", "ReadMsgQueue",
                  "CloseMsgQueue", "CloseHandle" },
                {
                    "CreateFileW(\"UIO1:\", 0x80000000, 0x00000001, $0, 3, 0x00000080, $-1) = $D",
                    Sized("CreateMsgQueue(NULL, %u, 0x00000001, 0, %u, 1) = $Q", sizeof(MSGQUEUEOPTIONS),
                          sizeof(NDISUIO_DEVICE_NOTIFICATION)),
                    Sized("DeviceIoControl($D, 0x0012081c, $P, %u, $0, 0, 0, $0) = 0x00000001",
                          sizeof(NDISUIO_REQUEST_NOTIFICATION)),
                    "WaitForMultipleObjects(2, $W, 0, 0xffffffff) = 0x00000000",
                    Sized("ReadMsgQueue($Q, $P, %u, %u, 0x00000000, $X) = 0x00000001",
                          sizeof(NDISUIO_DEVICE_NOTIFICATION), sizeof(NDISUIO_DEVICE_NOTIFICATION)),
                    "WaitForMultipleObjects(2, $W, 0, 0xffffffff) = 0x00000001",
                    "DeviceIoControl($D, 0x00120820, $0, 0, $0, 0, 0, $0) = 0x00000001",
                    "CloseMsgQueue($Q) = 0x00000001",
                    "CloseHandle($D) = 0x00000001",
                },
                matcher);
    if (sizeof(void*) == 4) {
        EXPECT_EQ(20u, sizeof(MSGQUEUEOPTIONS));
        EXPECT_EQ(8u, sizeof(NDISUIO_REQUEST_NOTIFICATION));
        EXPECT_EQ(532u, sizeof(NDISUIO_DEVICE_NOTIFICATION));
    }
    EXPECT_EQ(std::vector<bool>({ false }), delivered.m_states);
}

}  // namespace
