#pragma once

#include <windows.h>

#include <boost/shared_ptr.hpp>

#include "RadioStateCallback.h"
#include "SharedHandle.h"

class CWorkerThread;

// Turns the NDISUIO adapter notifications into calls of a RadioStateCallback on a
// worker thread: true for a device power-up (the radio is on), false for anything else.
// The first call, with false, comes as soon as the worker listens and answers no
// notification: a change made before then is not reported, so the owner reads the
// radio's state again on it.
//
// The owner gives Start a non-empty callback, calls Stop between two Starts and
// before destroying the monitor, and the callback never waits for the thread that
// calls Stop.
class CRadioStateMonitor
{
public:
    CRadioStateMonitor();

    // Starts a worker and returns at once.
    void Start(RadioStateCallback callback);
    // Signals the worker and returns when it has ended, after it has delivered every
    // message already waiting.
    void Stop();
    // The worker's body; runs on the worker thread only.
    void Run();

private:
    CRadioStateMonitor(const CRadioStateMonitor&);
    CRadioStateMonitor& operator=(const CRadioStateMonitor&);

    SharedHandle m_stopEvent;
    // The latest worker; kept after Stop until the next Start.
    boost::shared_ptr<CWorkerThread> m_thread;
    RadioStateCallback m_callback;
};
