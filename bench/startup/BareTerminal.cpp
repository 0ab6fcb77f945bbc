// The bare baseline of a terminal start-up: ncursesw draws a box of the dialog's
// size with its two lines and the key line, once, and waits for a key.
#include <clocale>

#include <curses.h>

int main() {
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
    mvwaddstr(box, 3, 6, "WiFi is enabled.");
    mvwaddstr(box, 6, 8, "[ Disable ]");
    mvaddstr(LINES - 1, 1, "Tab: next   Enter/Space: press   Esc: close");
    wnoutrefresh(stdscr);
    wnoutrefresh(box);
    doupdate();
    getch();
    endwin();
    return 0;
}
