/*
 * Builds adapters for the sim device and turns the trace into names and counts that tests can
 * compare. Power names go through the same widening as probed names, so both kinds can be checked
 * against plain adapter names. The trace views cover what was recorded since the trace was last
 * cleared.
 */
#include "RadioTesting.h"
#include "TracedCalls.h"

#include <nuiouser.h>

namespace radio_testing {

ce::AdapterInfo Wired(const std::string& name) {
    ce::AdapterInfo a;
    a.name = name;
    a.description = "wired " + name;
    return a;
}

ce::AdapterInfo Wireless(const std::string& name, DWORD power) {
    ce::AdapterInfo a;
    a.name = name;
    a.description = "wireless " + name;
    a.wireless = true;
    a.type = 71;
    a.ssid = "Lab";
    a.power = power;
    return a;
}

std::vector<std::u16string> ProbedNames() {
    std::vector<std::u16string> names;
    for (const call_trace::Call& call : call_trace::CallsOf("DeviceIoControl"))
        if (call.Number(1) == IOCTL_NDISUIO_QUERY_OID_VALUE) names.push_back(call.FieldText("adapter"));
    return names;
}

size_t Searches() { return call_trace::CallsOf("CreateFileW").size(); }

std::u16string Widen(const std::string& name) {
    std::u16string wide;
    // Going through unsigned char keeps high bytes positive: 0xE9 becomes 0x00E9, not 0xFFE9.
    for (char c : name) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
    return wide;
}

std::u16string PowerName(const std::string& adapter) {
    return u"{98C5250D-C29A-4985-AE5F-AFE5367E5006}\\" + Widen(adapter);
}

}  // namespace radio_testing
