// A value its lock guards, reachable only through With: the lock is held exactly
// while the function given to With runs. Internal.
#pragma once

#include <mutex>
#include <utility>

namespace ce {

template <class T>
class Locked {
public:
    // Runs fn(value) with the lock held and returns what fn returns. fn must not
    // call With on the same object (the lock is not recursive).
    template <class Fn>
    decltype(auto) With(Fn&& fn) {
        std::lock_guard<std::mutex> guard(m_mutex);
        return std::forward<Fn>(fn)(m_value);
    }

private:
    std::mutex m_mutex;
    T m_value;
};

}  // namespace ce
