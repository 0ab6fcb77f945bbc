// The exact argument lists of the system calls of one search, one state read and
// one switch, read back from the layer's call trace. Alone in its binary: the trace
// is switched on before the first call into the layer.
#include "WiFiRadio.h"

#include "CallTrace.h"
#include "base/Trace.h"
#include "testing/SimControl.h"

#include <iphlpapi.h>
#include <nuiouser.h>
#include <ntddndis.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

TEST(RadioCallTrace, SearchReadAndSwitchCarryTheirExactArguments) {
    char path[] = "/tmp/radio-calls-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_NE(-1, fd);
    close(fd);
    setenv("CE_TRACE", path, 1);
    ASSERT_TRUE(ce::trace::Enabled()) << "the layer was called before the trace was switched on";

    {
        CWiFiRadio radio;
        ASSERT_TRUE(radio.IsEnabled());
        radio.Disable();
    }
    std::vector<call_trace::TraceLine> trace = call_trace::ReadTrace(path);
    std::remove(path);
    ASSERT_FALSE(trace.empty());

    // The built-in profile lists the wired adapter first: its probe fails, the
    // wireless one's qualifies. The request is the record followed by room for the
    // 36-byte answer, one buffer as input and output.
    const std::size_t request = sizeof(NDISUIO_QUERY_OID) + sizeof(NDIS_802_11_SSID);
    const std::size_t list = 2 * sizeof(IP_ADAPTER_INFO);
    const std::string device =
        "\"{98C5250D-C29A-4985-AE5F-AFE5367E5006}\\\\" + std::string(ce::sim::kWirelessName) + "\"";
    call_trace::CallMatcher matcher;
    call_trace::ExpectCalls(
        trace, trace.front().thread,
        {"CreateFileW", "GetAdaptersInfo", "DeviceIoControl", "CloseHandle", "GetDevicePower",
         "SetDevicePower"},
        {
            "CreateFileW(\"UIO1:\", 0x80000000, 0x00000001, $0, 3, 0x00000080, $-1) = $D",
            call_trace::Sized("GetAdaptersInfo($0, 0, %u) = 0x0000006f err=0x0000006f", list),
            call_trace::Sized("GetAdaptersInfo($P, %u, %u) = 0x00000000", list, list),
            call_trace::Sized("DeviceIoControl($D, 0x00120804, $B, %u, $B, %u, $#, $0) = $X err=$X ", request,
                              request) +
                "oid=0x0d010102 adapter=\"" + ce::sim::kWiredName + "\"",
            call_trace::Sized("DeviceIoControl($D, 0x00120804, $C, %u, $C, %u, $#, $0) = 0x00000001 ",
                              request, request) +
                "oid=0x0d010102 adapter=\"" + ce::sim::kWirelessName + "\"",
            "CloseHandle($D) = 0x00000001",
            "GetDevicePower(" + device + ", 0x00000001, $#) = 0x00000000",
            "SetDevicePower(" + device + ", 0x00000001, 4) = 0x00000000",
        },
        matcher);
    if (sizeof(void*) == 4) {
        EXPECT_EQ(48u, request);
    }
}

}  // namespace
