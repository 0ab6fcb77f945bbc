/*
 * Serves control codes on an open UIO instance: an SSID query answered at once, and a subscription
 * that turns device events into messages on the caller's queue. A request opens its own write end
 * of that queue and stores it in a target shared with the device listener, which sees just the
 * target, not the file. Replacing or cancelling a request changes the target's contents, while the
 * subscription itself lasts from the first successful request until Close. Where both mutexes are
 * held, the file's is taken before the target's.
 */
#include "services/Ndisuio.h"

#include "base/Trace.h"
#include "device/Device.h"
#include "kernel/HandleTable.h"
#include "kernel/MsgQueue.h"
#include "services/AdapterName.h"
#include "services/Observer.h"

#include <msgqueue.h>
#include <ntddndis.h>
#include <nuiouser.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

namespace ce {

namespace {

constexpr DWORD kQueryHeader = offsetof(NDISUIO_QUERY_OID, Data);

// The write end of one request's queue (the handle the driver opened, and its
// object, so that a message needs no look-up) and the types it asked for. Shared
// with the device listener, which writes under m_mutex.
struct NotifyTarget {
    std::mutex m_mutex;
    HANDLE m_queue = nullptr;
    // Null exactly when m_queue is null; the two are swapped in and taken out together under the
    // mutex.
    std::shared_ptr<MsgQueueEnd> m_end;
    DWORD m_mask = 0;
};

void Deliver(NotifyTarget& target, DWORD type, const std::string& adapter) {
    std::lock_guard<std::mutex> lock(target.m_mutex);
    // The mask is a set of bits: 5 lets types 1 and 4 through and stops 2. After a cancel the end
    // is null, so a listener that is still subscribed does nothing here.
    if (!target.m_end || !(target.m_mask & type)) return;
    NDISUIO_DEVICE_NOTIFICATION message;
    std::memset(&message, 0, sizeof message);
    message.dwNotificationType = type;
    // Widened in place, one unit per byte, as WidenName does.
    const size_t units = std::min<size_t>(adapter.size(), MAX_PATH - 1);
    // The cast keeps a byte such as 0xE9 at 0x00E9 where char is signed, instead of 0xFFE9. The
    // zeroed message supplies the NUL, as units stops one short of MAX_PATH.
    for (size_t i = 0; i < units; ++i) message.ptcDeviceName[i] = static_cast<unsigned char>(adapter[i]);
    // The listener runs on whichever thread changed the power; keep its last error.
    const DWORD saved = GetLastError();
    // Zero timeout: the target's mutex is held, so waiting for a reader would also hold up a
    // cancel or a new request.
    if (!WriteMsgQueueEnd(*target.m_end, target.m_queue, &message, sizeof message, 0, 0)) {
        if (services::Observer* observer = services::TheObserver()) observer->Dropped();
    }
    SetLastError(saved);
}

class NdisuioFile : public DeviceFile {
public:
    DWORD IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                    DWORD* bytesReturned) override;
    void Close() override;

private:
    DWORD QueryOid(void* in, DWORD inSize, void* out, DWORD outSize, DWORD* bytesReturned);
    DWORD RequestNotification(const void* in, DWORD inSize);
    DWORD CancelNotification();

    std::mutex m_mutex;  // m_closed, m_token
    bool m_closed = false;
    int m_token = 0;
    const std::shared_ptr<NotifyTarget> m_target = std::make_shared<NotifyTarget>();
};

DWORD NdisuioFile::IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                             DWORD* bytesReturned) {
    if (bytesReturned) *bytesReturned = 0;
    switch (code) {
    case IOCTL_NDISUIO_QUERY_OID_VALUE: return QueryOid(in, inSize, out, outSize, bytesReturned);
    case IOCTL_NDISUIO_REQUEST_NOTIFICATION: return RequestNotification(in, inSize);
    case IOCTL_NDISUIO_CANCEL_NOTIFICATION: return CancelNotification();
    default: return ERROR_NOT_SUPPORTED;
    }
}

DWORD NdisuioFile::QueryOid(void* in, DWORD inSize, void* out, DWORD outSize, DWORD* bytesReturned) {
    // Also keeps outSize - kQueryHeader, further down, from wrapping below zero.
    if (!in || inSize < kQueryHeader || !out || outSize < kQueryHeader) return ERROR_INVALID_PARAMETER;
    NDIS_OID oid;
    PTCHAR name;
    std::memcpy(&oid, static_cast<BYTE*>(in) + offsetof(NDISUIO_QUERY_OID, Oid), sizeof oid);
    std::memcpy(&name, static_cast<BYTE*>(in) + offsetof(NDISUIO_QUERY_OID, ptcDeviceName), sizeof name);
    if (!name) return ERROR_INVALID_PARAMETER;
    std::string adapter;
    bool unterminated;
    const bool narrow = NarrowName(name, MAX_PATH, &adapter, &unterminated);
    DWORD result = ERROR_NOT_SUPPORTED;
    std::string ssid;
    // The order decides which error wins: another OID on an unknown adapter gives
    // ERROR_NOT_SUPPORTED, not ERROR_FILE_NOT_FOUND.
    if (unterminated)
        result = ERROR_INVALID_PARAMETER;
    else if (oid != OID_802_11_SSID)
        result = ERROR_NOT_SUPPORTED;
    else if (outSize - kQueryHeader < sizeof(NDIS_802_11_SSID))
        result = ERROR_INSUFFICIENT_BUFFER;
    else if (!narrow)
        result = ERROR_FILE_NOT_FOUND;
    else
        result = TheDevice().QuerySsid(adapter, &ssid);
    if (result == ERROR_SUCCESS) {
        NDIS_802_11_SSID answer;
        std::memset(&answer, 0, sizeof answer);
        // SSIDs are counted, not NUL-terminated; one longer than the 32-byte field is cut to 32.
        answer.SsidLength = static_cast<ULONG>(std::min<size_t>(ssid.size(), sizeof answer.Ssid));
        std::memcpy(answer.Ssid, ssid.data(), answer.SsidLength);
        // in and out may be the same buffer or overlap, so the header moves first, before the
        // answer can overwrite it.
        if (out != in) std::memmove(out, in, kQueryHeader);
        std::memcpy(static_cast<BYTE*>(out) + kQueryHeader, &answer, sizeof answer);
        if (bytesReturned) *bytesReturned = kQueryHeader + sizeof answer;
    }
    if (trace::Enabled()) {
        trace::Field("oid", trace::Hex(oid));
        trace::Field("adapter", trace::Str(unterminated ? nullptr : name));
    }
    return result;
}

DWORD NdisuioFile::RequestNotification(const void* in, DWORD inSize) {
    if (!in || inSize < sizeof(NDISUIO_REQUEST_NOTIFICATION)) return ERROR_INVALID_PARAMETER;
    NDISUIO_REQUEST_NOTIFICATION request;
    std::memcpy(&request, in, sizeof request);
    MSGQUEUEOPTIONS options;
    std::memset(&options, 0, sizeof options);
    options.dwSize = sizeof options;
    options.bReadAccess = FALSE;
    HANDLE writer = OpenMsgQueue(GetCurrentProcess(), request.hMsgQueue, &options);
    std::shared_ptr<MsgQueueEnd> end = writer ? LookUp<MsgQueueEnd>(writer) : nullptr;
    DWORD result = ERROR_SUCCESS;
    if (!writer) {
        result = GetLastError();
        // A failure that left no last error must not be returned as success.
        if (result == ERROR_SUCCESS) result = ERROR_INVALID_HANDLE;
    } else {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed || !end) {  // no end: another thread closed our new handle already
            result = ERROR_INVALID_HANDLE;
        } else {
            // A second request reuses the subscription; subscribing again would deliver each event
            // twice to the same target.
            if (m_token == 0) {
                // Close unsubscribes before the file goes, so the listener may keep
                // the target itself: a delivery then costs no weak-pointer lock.
                m_token = TheDevice().Subscribe([target = m_target](DWORD type, const std::string& name) {
                    Deliver(*target, type, name);
                });
            }
            std::lock_guard<std::mutex> targetLock(m_target->m_mutex);
            // Afterwards the locals hold the earlier request's writer and end, or null if there is
            // none, so the old queue handle is closed once both locks are released.
            std::swap(m_target->m_queue, writer);
            std::swap(m_target->m_end, end);
            m_target->m_mask = request.dwNotificationTypes;
        }
    }
    if (writer) CloseMsgQueue(writer);  // the replaced request's, or ours when closed
    if (trace::Enabled()) {             // after CloseMsgQueue's own line
        trace::Field("queue", trace::Hex(request.hMsgQueue));
        trace::Field("types", trace::Hex(request.dwNotificationTypes));
    }
    return result;
}

DWORD NdisuioFile::CancelNotification() {
    HANDLE writer;
    std::shared_ptr<MsgQueueEnd> end;  // let go outside the lock
    {
        std::lock_guard<std::mutex> lock(m_target->m_mutex);
        // Taken out under the lock, so of two cancels at once just one gets the handle to close.
        writer = std::exchange(m_target->m_queue, nullptr);
        end = std::move(m_target->m_end);
        m_target->m_mask = 0;
    }
    if (writer) CloseMsgQueue(writer);
    return ERROR_SUCCESS;
}

void NdisuioFile::Close() {
    int token;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set together with taking the token: a request that gets the lock later sees m_closed and
        // cannot subscribe again.
        m_closed = true;
        token = m_token;
        m_token = 0;
    }
    // Returns only when no delivery to this file is in progress.
    if (token) TheDevice().Unsubscribe(token);
    CancelNotification();
}

class NdisuioDriver : public Driver {
public:
    std::shared_ptr<DeviceFile> Open(unsigned index, DWORD /*access*/, DWORD /*shareMode*/,
                                     DWORD* error) override {
        if (index != 1) {
            *error = ERROR_FILE_NOT_FOUND;
            return nullptr;
        }
        // Each open gets its own file and target, so two handles hold independent requests.
        return std::make_shared<NdisuioFile>();
    }
};

}  // namespace

std::shared_ptr<Driver> MakeNdisuioDriver() { return std::make_shared<NdisuioDriver>(); }

}  // namespace ce
