// What a test can learn from the services that no API call returns: a
// notification NDISUIO had to drop. (The calls themselves are in the trace,
// base/Trace.h; a test forces a result through the fault hook, base/Fault.h.) None
// is installed unless a test installs one (the sim device's test controls do,
// testing/SimControl.h); without one nothing is counted. Internal.
#pragma once

namespace ce::services {

// Every function may be called from any thread at once.
class Observer {
public:
    virtual ~Observer() = default;
    // NDISUIO could not write a notification: the caller's queue was full.
    virtual void Dropped() = 0;
};

// Installs the observer (null: none); it must outlive every service call.
void SetObserver(Observer* observer);
// The installed observer, or null.
Observer* TheObserver();

}  // namespace ce::services
