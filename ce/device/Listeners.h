// A device's adapter-event listeners. Raise runs them on the calling thread (the sim
// device's: whoever changed a power state; the linux device's: its reader); once
// Unsubscribe has returned, its listener is neither running nor called again.
#pragma once

#include "device/Device.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ce {

class Listeners {
public:
    int Subscribe(Device::Listener listener) {
        auto subscription = std::make_shared<Subscription>();
        subscription->m_listener = std::move(listener);
        std::lock_guard<std::mutex> lock(m_mutex);
        int token = m_nextToken++;
        m_subscriptions.emplace(token, std::move(subscription));
        return token;
    }

    void Unsubscribe(int token) {
        std::shared_ptr<Subscription> subscription;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_subscriptions.find(token);
            if (it == m_subscriptions.end()) return;
            subscription = std::move(it->second);
            m_subscriptions.erase(it);
        }
        // Waits out a delivery in progress.
        std::lock_guard<std::mutex> lock(subscription->m_mutex);
        subscription->m_active = false;
    }

    void Raise(DWORD type, const std::string& adapter) {
        std::vector<std::shared_ptr<Subscription>> targets;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto& entry : m_subscriptions) targets.push_back(entry.second);
        }
        for (auto& target : targets) {
            std::lock_guard<std::mutex> lock(target->m_mutex);
            if (target->m_active) target->m_listener(type, adapter);
        }
    }

private:
    struct Subscription {
        std::mutex m_mutex;
        bool m_active = true;
        Device::Listener m_listener;
    };

    std::mutex m_mutex;  // m_subscriptions, m_nextToken
    std::map<int, std::shared_ptr<Subscription>> m_subscriptions;
    int m_nextToken = 1;
};

}  // namespace ce
