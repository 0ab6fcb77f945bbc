// The bare baseline of a headless start-up: a program that starts one thread,
// which blocks on an eventfd, says "shown" on CE_SHOWN_FD as the real program's
// headless display does, and waits until it is killed.
#include <cstdlib>
#include <thread>

#include <sys/eventfd.h>
#include <unistd.h>

int main() {
    int event = ::eventfd(0, EFD_CLOEXEC);
    std::thread worker([event] {
        uint64_t value = 0;
        ssize_t got = ::read(event, &value, sizeof value);
        (void)got;
    });
    if (const char* fd = std::getenv("CE_SHOWN_FD")) {
        int shown = std::atoi(fd);
        ssize_t written = ::write(shown, "shown\n", 6);
        (void)written;
        ::close(shown);
    }
    uint64_t value = 0;
    ssize_t got = ::read(event, &value, sizeof value);  // until killed
    (void)got;
    worker.join();
    return 0;
}
