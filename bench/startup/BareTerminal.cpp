// The bare baseline of a terminal start-up: ncursesw draws a box of the dialog's
// size with its two lines and the key line, once, and waits for a key.
// Built twice: bench_bare_terminal is a C program (only libc and ncursesw mapped);
// bench_bare_terminal_cxx (BARE_CXX_RUNTIME) also runs what any C++ program with a
// worker thread runs: libstdc++ (with libm and libgcc_s) is loaded, its static
// initialisers run, one std::thread blocks and the texts are std::strings. The
// difference between the two is the C++ run time's share of the start-up and the
// peak RSS, which no C++ program avoids.
#include <clocale>

#include <curses.h>

#ifdef BARE_CXX_RUNTIME
#include <cstdint>
#include <string>
#include <thread>

#include <sys/eventfd.h>
#include <unistd.h>
#endif

int main() {
#ifdef BARE_CXX_RUNTIME
    int event = ::eventfd(0, EFD_CLOEXEC);
    std::thread worker([event] {
        uint64_t value = 0;
        ssize_t got = ::read(event, &value, sizeof value);
        (void)got;
    });
    const std::string text = "WiFi is enabled.", button = "[ Disable ]";
#else
    const char* const text = "WiFi is enabled.";
    const char* const button = "[ Disable ]";
#endif
    std::setlocale(LC_ALL, "");
    initscr();
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    curs_set(0);
    int top = (LINES - 10) / 2, left = (COLS - 28) / 2;
    WINDOW* box = newwin(10, 28, top < 0 ? 0 : top, left < 0 ? 0 : left);
    ::box(box, 0, 0);
    mvwaddstr(box, 0, 2, " Tarnvale ");
#ifdef BARE_CXX_RUNTIME
    mvwaddstr(box, 3, 6, text.c_str());
    mvwaddstr(box, 6, 8, button.c_str());
#else
    mvwaddstr(box, 3, 6, text);
    mvwaddstr(box, 6, 8, button);
#endif
    mvaddstr(LINES - 1, 1, "Tab: next   Enter/Space: press   Esc: close");
    wnoutrefresh(stdscr);
    wnoutrefresh(box);
    doupdate();
    getch();
    endwin();
#ifdef BARE_CXX_RUNTIME
    uint64_t one = 1;
    ssize_t put = ::write(event, &one, sizeof one);
    (void)put;
    worker.join();
#endif
    return 0;
}
