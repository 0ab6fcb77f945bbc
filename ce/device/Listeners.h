// A device's adapter-event listeners. Raise runs them on the calling thread (the sim
// device's: whoever changed a power state; the linux device's: its reader); once
// Unsubscribe has returned, its listener is neither running nor called again.
#pragma once

#include "device/Device.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ce {

class Listeners {
public:
    int Subscribe(Device::Listener listener) {
        auto subscription = std::make_shared<Subscription>();
        subscription->m_listener = std::move(listener);
        std::lock_guard<std::mutex> lock(m_mutex);
        int token = m_nextToken++;
        auto targets = std::make_shared<Targets>(*m_targets);
        targets->emplace_back(token, std::move(subscription));
        m_targets = std::move(targets);
        return token;
    }

    void Unsubscribe(int token) {
        std::shared_ptr<Subscription> subscription;
        std::shared_ptr<const Targets> previous;  // let go outside the lock
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = std::find_if(m_targets->begin(), m_targets->end(),
                                   [token](const auto& entry) { return entry.first == token; });
            if (it == m_targets->end()) return;
            subscription = it->second;
            auto targets = std::make_shared<Targets>(*m_targets);
            targets->erase(targets->begin() + (it - m_targets->begin()));
            previous = std::exchange(m_targets, std::move(targets));
        }
        // Waits out a delivery in progress.
        std::lock_guard<std::mutex> lock(subscription->m_mutex);
        subscription->m_active = false;
    }

    // Delivers to the listeners subscribed when it starts, oldest first. The list is
    // a snapshot that a change replaces, never edits, so a delivery allocates nothing.
    void Raise(DWORD type, const std::string& adapter) {
        std::shared_ptr<const Targets> targets;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            targets = m_targets;
        }
        for (const auto& entry : *targets) {
            Subscription& target = *entry.second;
            std::lock_guard<std::mutex> lock(target.m_mutex);
            if (target.m_active) target.m_listener(type, adapter);
        }
    }

private:
    struct Subscription {
        std::mutex m_mutex;
        bool m_active = true;
        Device::Listener m_listener;
    };

    // The subscriptions by token, in the order they were made.
    using Targets = std::vector<std::pair<int, std::shared_ptr<Subscription>>>;

    std::mutex m_mutex;  // m_targets, m_nextToken
    std::shared_ptr<const Targets> m_targets = std::make_shared<const Targets>();
    int m_nextToken = 1;
};

}  // namespace ce
