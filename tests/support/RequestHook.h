// The layer's NDISUIO with a test's action run at the moment a notification
// request reaches it, before the driver takes the request: what another program
// does in the gap between a caller's last look and its listening. Needs ce_internal.
#pragma once

#include "services/Driver.h"
#include "services/Ndisuio.h"

#include <nuiouser.h>

#include <functional>
#include <memory>

namespace support {

class RequestHook {
public:
    // `action` runs on the requesting thread, once per request, with no lock held.
    explicit RequestHook(std::function<void()> action) {
        // Registered first, the built-in NDISUIO cannot replace this driver later.
        ce::RegisterBuiltinDrivers();
        ce::RegisterDriver("UIO", std::make_shared<Driver>(ce::MakeNdisuioDriver(), action));
    }
    ~RequestHook() { ce::RegisterDriver("UIO", ce::MakeNdisuioDriver()); }
    RequestHook(const RequestHook&) = delete;
    RequestHook& operator=(const RequestHook&) = delete;

private:
    class File : public ce::DeviceFile {
    public:
        File(std::shared_ptr<ce::DeviceFile> inner, std::function<void()> action)
            : m_inner(inner), m_action(action) {}
        DWORD IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                        DWORD* bytesReturned) override {
            if (code == IOCTL_NDISUIO_REQUEST_NOTIFICATION) m_action();
            return m_inner->IoControl(code, in, inSize, out, outSize, bytesReturned);
        }
        void Close() override { m_inner->Close(); }

    private:
        std::shared_ptr<ce::DeviceFile> m_inner;
        std::function<void()> m_action;
    };

    class Driver : public ce::Driver {
    public:
        Driver(std::shared_ptr<ce::Driver> inner, std::function<void()> action)
            : m_inner(inner), m_action(action) {}
        std::shared_ptr<ce::DeviceFile> Open(unsigned index, DWORD access, DWORD shareMode,
                                             DWORD* error) override {
            std::shared_ptr<ce::DeviceFile> file = m_inner->Open(index, access, shareMode, error);
            return file ? std::make_shared<File>(file, m_action) : nullptr;
        }

    private:
        std::shared_ptr<ce::Driver> m_inner;
        std::function<void()> m_action;
    };
};

}  // namespace support
