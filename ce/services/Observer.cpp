/*
 * Keeps one process-wide observer pointer, atomic so that threads can load it without a mutex.
 */
#include "services/Observer.h"

#include <atomic>

namespace ce::services {
namespace {

std::atomic<Observer*> g_observer{nullptr};

}  // namespace

void SetObserver(Observer* observer) { g_observer.store(observer); }

Observer* TheObserver() { return g_observer.load(); }

}  // namespace ce::services
