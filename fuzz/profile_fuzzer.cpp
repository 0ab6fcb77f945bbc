// The sim device's profile loader: any text is a profile or one line of error,
// and a loaded one keeps every field within the IP Helper record's room, whole:
// an adapter without a description has its name as the description, never a cut.
#include "device/ProfileLoader.h"

#include <iphlpapi.h>

#include <nlohmann/json.hpp>

#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<ce::AdapterInfo> adapters;
    std::string error;
    if (!ce::ParseProfile(text, "fuzz \"x\"\n.json", &adapters, &error)) {
        FUZZ_CHECK(adapters.empty(), "a refused profile left adapters");
        FUZZ_CHECK(!error.empty(), "a refusal without a reason");
        for (char c : error)
            FUZZ_CHECK(c >= 0x20 && c < 0x7F, "the refusal is not one printable line: " + error);
        return 0;
    }
    FUZZ_CHECK(adapters.size() <= ce::kProfileMaxAdapters, "too many adapters");
    const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    for (size_t i = 0; i < adapters.size(); ++i) {
        const ce::AdapterInfo& a = adapters[i];
        if (!root["adapters"][i].contains("description"))
            FUZZ_CHECK(a.description == a.name, "the default description is not the name");
        FUZZ_CHECK(!a.name.empty() && a.name.size() <= MAX_ADAPTER_NAME_LENGTH + 3, "name room");
        FUZZ_CHECK(a.description.size() <= MAX_ADAPTER_DESCRIPTION_LENGTH + 3, "description room");
        FUZZ_CHECK(a.name.find_first_of(std::string(" \n\t\r\0", 5)) == std::string::npos,
                   "a name with a blank or control byte");
        FUZZ_CHECK(a.ssid.size() <= 32, "ssid room");
    }
    return 0;
}
