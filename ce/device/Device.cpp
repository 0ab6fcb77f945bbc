#include "device/Device.h"

#include "base/Escape.h"
#include "base/Module.h"
#include "device/ProfileLoader.h"
#include "device/SimDevice.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace ce {

namespace {

[[noreturn]] void Refuse(const std::string& line) {
    std::fprintf(stderr, "CE_DEVICE: %s\n", line.c_str());
    std::fflush(stderr);
    // Not exit(): other threads may be running and static destructors with them.
    std::_Exit(1);
}

std::unique_ptr<Device> MakeDevice() {
    const char* env = std::getenv("CE_DEVICE");
    const std::string choice = env ? env : "";
    if (choice.empty() || choice == "sim") return std::make_unique<SimDevice>(SimDevice::BuiltinProfile());
    if (choice.compare(0, 4, "sim:") == 0) {
        std::vector<AdapterInfo> adapters;
        std::string error;
        if (!LoadProfile(choice.substr(4), &adapters, &error)) Refuse(error);
        return std::make_unique<SimDevice>(std::move(adapters));
    }
    if (choice == "linux") {
        // This machine's device; it prints a line on stderr when the radio cannot be
        // switched.
        std::string error;
        auto* open = module::Load<module::Id::LinuxDevice>(&error);
        std::unique_ptr<Device> device(open != nullptr ? open(&error) : nullptr);
        if (!device) Refuse(module::Built(module::Id::LinuxDevice) ? error : error + "; use sim");
        return device;
    }
    Refuse("unknown device \"" + EscapeForLine(choice) + "\"; expected sim, sim:PROFILE.json or linux");
}

}  // namespace

Device& TheDevice() {
    // Never destroyed: worker threads may still use it while the process exits.
    static Device* const device = MakeDevice().release();
    return *device;
}

}  // namespace ce
