#include "RadioStateMonitor.h"

#include <msgqueue.h>
#include <nuiouser.h>

#include <boost/bind/bind.hpp>

#include "WorkerThread.h"

static_assert(sizeof(void*) != 4 || sizeof(MSGQUEUEOPTIONS) == 20, "MSGQUEUEOPTIONS is 20 bytes on CE");
static_assert(sizeof(void*) != 4 || sizeof(NDISUIO_REQUEST_NOTIFICATION) == 8,
    "NDISUIO_REQUEST_NOTIFICATION is 8 bytes on CE");
static_assert(sizeof(void*) != 4 || sizeof(NDISUIO_DEVICE_NOTIFICATION) == 532,
    "NDISUIO_DEVICE_NOTIFICATION is 532 bytes on CE");

namespace
{

const DWORD kNotificationTypes =
    NDISUIO_NOTIFICATION_DEVICE_POWER_UP | NDISUIO_NOTIFICATION_DEVICE_POWER_DOWN;

// Asks NDISUIO to post adapter notifications to a queue for as long as it lives.
// The device belongs to the caller and must outlive the request.
class CNotificationRequest
{
public:
    CNotificationRequest(HANDLE device, HANDLE queue, DWORD types) : m_device(device)
    {
        NDISUIO_REQUEST_NOTIFICATION request = {};
        request.hMsgQueue = queue;
        request.dwNotificationTypes = types;
        // A refused request is not noticed: no messages come, and the worker ends at Stop.
        DeviceIoControl(
            m_device, IOCTL_NDISUIO_REQUEST_NOTIFICATION, &request, sizeof(request), NULL, 0, NULL, NULL);
    }

    ~CNotificationRequest()
    {
        DeviceIoControl(m_device, IOCTL_NDISUIO_CANCEL_NOTIFICATION, NULL, 0, NULL, 0, NULL, NULL);
    }

private:
    CNotificationRequest(const CNotificationRequest&);
    CNotificationRequest& operator=(const CNotificationRequest&);

    HANDLE m_device;
};

} // namespace

CRadioStateMonitor::CRadioStateMonitor() : m_stopEvent(CreateEventW(NULL, TRUE, FALSE, NULL), CloseHandle)
{
    // A NULL event is kept as it is: the worker's wait on it fails, so a worker
    // started without one ends at once and Stop never blocks.
}

void CRadioStateMonitor::Start(RadioStateCallback callback)
{
    m_callback = callback;
    EventModify(m_stopEvent.Get(), EVENT_RESET);
    // The worker runs Run on this monitor; the monitor is neither copied nor owned by it.
    m_thread.reset(new CWorkerThread(boost::bind(&CRadioStateMonitor::Run, this)));
}

void CRadioStateMonitor::Stop()
{
    EventModify(m_stopEvent.Get(), EVENT_SET);
    if (m_thread)
        m_thread->Wait(INFINITE);
}

void CRadioStateMonitor::Run()
{
    // The device and the queue belong to this run; they are released in reverse
    // order, after the request is cancelled, also when the callback throws.
    SharedHandle device(CreateFileW(NDISUIO_DEVICE_NAME, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, INVALID_HANDLE_VALUE),
        CloseHandle);
    if (device.Get() == INVALID_HANDLE_VALUE)
        return;

    MSGQUEUEOPTIONS options = {};
    options.dwSize = sizeof(options);
    options.dwFlags = MSGQUEUE_NOPRECOMMIT;
    options.dwMaxMessages = 0;
    options.cbMaxMessage = sizeof(NDISUIO_DEVICE_NOTIFICATION);
    options.bReadAccess = TRUE;
    SharedHandle queue(CreateMsgQueue(NULL, &options), CloseMsgQueue);
    if (queue.Get() == NULL)
        return;

    CNotificationRequest request(device.Get(), queue.Get(), kNotificationTypes);

    // A change made before the request raised no notification, and the owner read
    // the state before Start: one call, as for any message that is not a power-up,
    // tells it to read the state again now that every later change is reported.
    m_callback(false);

    // The queue comes first: a wait that finds both signalled reports the queue, so
    // every message waiting when Stop sets the event is delivered before the loop ends.
    HANDLE waitList[2] = {queue.Get(), m_stopEvent.Get()};
    while (WaitForMultipleObjects(2, waitList, FALSE, INFINITE) == WAIT_OBJECT_0)
    {
        NDISUIO_DEVICE_NOTIFICATION notification = {};
        DWORD bytesRead = 0;
        DWORD flags = 0;
        if (ReadMsgQueue(queue.Get(), &notification, sizeof(notification), &bytesRead, 0, &flags) &&
            bytesRead != 0)
        {
            m_callback(notification.dwNotificationType == NDISUIO_NOTIFICATION_DEVICE_POWER_UP);
        }
    }
}
