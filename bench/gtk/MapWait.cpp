// Runs a GTK program in the X server of DISPLAY and measures it from outside:
// the time from exec to its window's MapNotify and to its first painted frame
// (the window's pixels leave the unpainted black), its peak RSS (VmHWM) once
// settled, and, with --idle SECONDS, how often its threads wake while nobody
// touches it (context switches of every thread). Then SIGTERM.
//   bench_gtk_mapwait [--idle SECONDS] PROGRAM [ARGS...]
// Prints one line: map_ms=... frame_ms=... hwm_kb=... [wakeups=... in=...s]
#include "ProcStatus.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

long ContextSwitches(pid_t pid) {
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    long total = 0;
    DIR* tasks = opendir(dir.c_str());
    if (tasks == nullptr) return -1;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::string status = dir + "/" + entry->d_name + "/status";
        total += bench::StatusField(status, "voluntary_ctxt_switches") +
                 bench::StatusField(status, "nonvoluntary_ctxt_switches");
    }
    closedir(tasks);
    return total;
}

bool Painted(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    bool painted = false;
    for (int y = 0; y < attributes.height && !painted; y += 4)
        for (int x = 0; x < attributes.width && !painted; x += 4) painted = XGetPixel(image, x, y) != 0;
    XDestroyImage(image);
    return painted;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    int idle = 0;
    if (argc > 2 && std::strcmp(argv[1], "--idle") == 0) {
        idle = std::atoi(argv[2]);
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: bench_gtk_mapwait [--idle SECONDS] PROGRAM [ARGS...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "bench_gtk_mapwait: cannot open DISPLAY\n");
        return 2;
    }
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    Clock::time_point start = Clock::now();
    pid_t child = fork();
    if (child == 0) {
        execvp(argv[first], argv + first);
        _exit(127);
    }
    Window mapped = 0;
    Clock::time_point mapAt{}, frameAt{};
    while (mapped == 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && !event.xmap.override_redirect) {
            mapped = event.xmap.window;
            mapAt = Clock::now();
        }
    }
    for (int i = 0; i < 5000; ++i) {
        if (Painted(display, mapped)) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    frameAt = Clock::now();

    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // settled
    std::string status = "/proc/" + std::to_string(child) + "/status";
    long hwm = bench::StatusField(status, "VmHWM");
    std::printf("map_ms=%.1f frame_ms=%.1f hwm_kb=%ld", Ms(start, mapAt), Ms(start, frameAt), hwm);
    if (idle > 0) {
        long before = ContextSwitches(child);
        std::this_thread::sleep_for(std::chrono::seconds(idle));
        std::printf(" wakeups=%ld in=%ds", ContextSwitches(child) - before, idle);
    }
    std::printf("\n");
    kill(child, SIGTERM);
    int code = 0;
    waitpid(child, &code, 0);
    XCloseDisplay(display);
    return 0;
}
