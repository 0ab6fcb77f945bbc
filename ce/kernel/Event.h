// Events. Internal to the CE layer.
//
// A manual-reset event stays signalled until reset and releases every wait; an
// auto-reset event releases one wait and resets as it does. Pulse releases the
// waits registered at that moment (all, or one for auto-reset) and leaves the
// event reset. State changes run under the dispatcher lock.
#pragma once

#include "kernel/Object.h"

namespace ce {

class Event final : public Waitable {
public:
    static constexpr ObjectType kType = ObjectType::Event;
    Event(bool manualReset, bool initialState)
        : Waitable(kType), m_manualReset(manualReset), m_signalled(initialState) {}

    void Set();
    void Reset();
    void Pulse();

    bool IsSignalled() const override { return m_signalled; }
    void Consume() override {
        if (!m_manualReset) m_signalled = false;
    }

private:
    const bool m_manualReset;
    bool m_signalled;
};

}  // namespace ce
