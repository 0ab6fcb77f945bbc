// The terminal display (the module ce-display-terminal.so): the window manager's
// windows drawn with ncursesw on standard output, keys and mouse clicks from
// standard input.
//
// Each visible top-level window is a box with its caption in the top border;
// static texts sit as their SS_LEFT/SS_CENTER/SS_RIGHT style says, push buttons
// read "[ Text ]", the focused one in reverse video, the default one bold.
// Positions come from the windows' pixel rectangles (CellLayout.h); the
// terminal's size is the screen's size, and its last row lists the keys.
//
// Input: Enter, Space, Tab (and Shift-Tab), Esc and button-1 clicks become
// window-manager input; SIGHUP, SIGINT (Ctrl-C), SIGTERM and the terminal's
// hang-up are a close request to the active dialog; SIGWINCH lays the screen
// out again; Ctrl-Z suspends with the terminal put back. Esc waits 25 ms for a
// following key (ESCDELAY), not ncurses' default second.
//
// Its entry takes over the terminal on standard input and output: null with *error
// set when they are not a terminal, or the terminal cannot be driven. The display
// puts the terminal back at Shutdown, at exit and on a crash signal.
#include "base/Escape.h"
#include "base/Module.h"
#include "display/CellLayout.h"
#include "display/ModuleHost.h"
#include "display/TerminalKeys.h"
#include "display/TerminalSignals.h"
#include "display/TerminalText.h"
#include "user/Input.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <curses.h>
#include <langinfo.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

namespace ce::display {
namespace {

// The layer's window manager, as the layer handed it over.
const ModuleHost* g_host = nullptr;
const ModuleHost& Host() { return *g_host; }

constexpr int kEscDelayMs = 25;
constexpr char kKeyLine[] = " Tab: next   Enter/Space: press   Esc: close";

struct Box {
    wchar_t horizontal, vertical, topLeft, topRight, bottomLeft, bottomRight;
};
constexpr Box kUtf8Box{L'\u2500', L'\u2502', L'\u250C', L'\u2510', L'\u2514', L'\u2518'};
constexpr Box kAsciiBox{L'-', L'|', L'+', L'+', L'+', L'+'};

// tigetstr returns null for an absent capability and -1 for a name that is not a string
// capability. Both become an empty string, so results can be joined without checks. It needs the
// terminal description that newterm loads.
std::string Capability(const char* name) {
    char* value = tigetstr(const_cast<char*>(name));
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return std::string();
    return value;
}

class TerminalDisplay : public Display {
public:
    ~TerminalDisplay() override { Shutdown(); }

    bool Open(std::string* error);

    const char* Name() const override { return "terminal"; }
    SIZE ScreenSize() override { return ScreenPixels(m_cols, m_rows); }
    RECT WorkArea() override { return WorkAreaPixels(m_cols, m_rows); }
    int InputFd() override { return m_epoll; }
    void HandleInput() override;
    void Update() override;
    void Shutdown() override;

private:
    struct Target {
        TextSpan span;
        HWND hwnd;
    };

    void ReadKeys();
    void Press(user::Key key);
    void OnMouse();
    void OnSignals();
    void Resize();
    void Suspend();
    void RequestClose(int sig);
    void Draw();
    void DrawFrame(const CellRect& box, const user::WindowInfo& window);
    void DrawControl(const user::WindowInfo& control, const WindowPlacement& window, const CellRect& inside);
    void DrawGlyphs(const TextSpan& span, const std::vector<Glyph>& glyphs, attr_t attr);
    void Put(int row, int col, wchar_t c, attr_t attr = A_NORMAL);
    HWND HitTest(int col, int row) const;

    SCREEN* m_screen = nullptr;
    bool m_active = false;
    bool m_utf8 = false;
    const Box* m_box = &kAsciiBox;
    termios m_shellMode{};
    std::string m_reset;
    int m_epoll = -1;
    bool m_stdinWatched = false;
    std::atomic<int> m_cols{0};
    std::atomic<int> m_rows{0};
    std::vector<Target> m_targets;
    HWND m_pressed = nullptr;
    bool m_closeSent = false;
    TerminalRepeats m_repeats;
};

bool TerminalDisplay::Open(std::string* error) {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        *error = "standard input and output are not a terminal";
        return false;
    }
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') {
        *error = "TERM is not set";
        return false;
    }
    // LC_CTYPE only: the rest of the layer formats numbers the C way.
    std::setlocale(LC_CTYPE, "");
    // Has to follow setlocale: until then the program runs in the "C" locale and the codeset would
    // not be the user's.
    m_utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    m_box = m_utf8 ? &kUtf8Box : &kAsciiBox;
    if (::tcgetattr(STDOUT_FILENO, &m_shellMode) != 0) {
        *error = std::string("cannot read the terminal's mode: ") + std::strerror(errno);
        return false;
    }
    // Before newterm, which installs handlers of its own only where none are set.
    if (!signals::Install(error)) return false;

    // Must precede newterm, which works out the screen size under this setting.
    use_tioctl(TRUE);
    m_screen = newterm(nullptr, stdout, stdin);
    if (m_screen == nullptr) {
        signals::Uninstall();
        *error = "cannot drive a terminal of type TERM=" + EscapeForLine(term);
        return false;
    }
    set_term(m_screen);
    // Capabilities can be looked up only after newterm, so this check comes late and undoes the
    // setup by hand: Shutdown would return at once while m_active is false.
    if (Capability("cup").empty()) {
        endwin();
        delscreen(m_screen);
        m_screen = nullptr;
        signals::Uninstall();
        *error = "TERM=" + EscapeForLine(term) + " cannot place the cursor";
        return false;
    }
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    // Makes wget_wch return ERR when no input is waiting, which is what ends the loop in ReadKeys
    // instead of blocking it.
    nodelay(stdscr, TRUE);
    curs_set(0);
    set_escdelay(kEscDelayMs);
    mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON1_CLICKED, nullptr);
    mouseinterval(0);  // press and release as they come: no wait to tell clicks apart
    m_cols = COLS;
    m_rows = LINES;

    // Collects the sequences that leave the alternate screen and keypad mode, show the cursor and
    // clear attributes. A capability the terminal lacks adds nothing. The mouse reporting switches
    // are added only if the terminal's mouse prefix starts with ESC [.
    m_reset = Capability("rmcup") + Capability("rmkx") + Capability("cnorm") + Capability("sgr0");
    if (Capability("kmous").rfind("\033[", 0) == 0) m_reset += "\033[?1000l\033[?1002l\033[?1006l";
    signals::Arm(STDOUT_FILENO, m_shellMode, m_reset);

    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event watch{};
    watch.events = EPOLLIN;
    watch.data.fd = STDIN_FILENO;
    m_stdinWatched = ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, STDIN_FILENO, &watch) == 0;
    watch.data.fd = signals::Fd();
    bool signalsWatched = ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, signals::Fd(), &watch) == 0;
    // Set before the checks below, so that Shutdown does its work when watching either descriptor
    // failed.
    m_active = true;
    if (m_epoll < 0 || !m_stdinWatched || !signalsWatched) {
        *error = std::string("cannot watch the terminal: ") + std::strerror(errno);
        Shutdown();
        return false;
    }
    return true;
}

// Can be called repeatedly: a failed Open, RequestClose, the destructor and the exit handler all
// come here, and only the first call on an active display has an effect. The flag is cleared
// before anything is torn down.
void TerminalDisplay::Shutdown() {
    if (!m_active) return;
    m_active = false;
    signals::Disarm();
    endwin();
    delscreen(m_screen);
    m_screen = nullptr;
    // The input fd stays valid for a loop still polling it, but never readable again.
    if (m_stdinWatched) ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, STDIN_FILENO, nullptr);
    m_stdinWatched = false;
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, signals::Fd(), nullptr);
    signals::Uninstall();
}

void TerminalDisplay::HandleInput() {
    if (!m_active) return;
    epoll_event ready[2];
    // A zero timeout only collects what is ready now. A failed wait returns -1, so the loop below
    // does not run.
    int count = ::epoll_wait(m_epoll, ready, 2, 0);
    for (int i = 0; i < count && m_active; ++i) {
        if (ready[i].data.fd == signals::Fd()) {
            OnSignals();
            continue;
        }
        ReadKeys();
        // Pending keys are read before the hang-up is acted on. If handling them shut the display
        // down, m_stdinWatched is already false and no close is requested.
        if ((ready[i].events & (EPOLLHUP | EPOLLERR)) != 0 && m_stdinWatched) {
            // The terminal is gone: stop watching it (it would stay readable) and close.
            ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, STDIN_FILENO, nullptr);
            m_stdinWatched = false;
            RequestClose(SIGHUP);
        }
    }
}

void TerminalDisplay::Press(user::Key key) {
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    if (m_repeats.Pass(key, now.count())) Host().key(key);
}

void TerminalDisplay::ReadKeys() {
    wint_t key = 0;
    for (int kind; m_active && (kind = wget_wch(stdscr, &key)) != ERR;) {
        if (kind == KEY_CODE_YES) {
            if (key == KEY_ENTER)
                Press(user::Key::Enter);
            else if (key == KEY_BTAB)
                Press(user::Key::Tab);
            else if (key == KEY_MOUSE)
                OnMouse();
            // KEY_RESIZE is our own resizeterm echoing back: SIGWINCH is handled already.
            continue;
        }
        if (key == 27)
            Press(user::Key::Escape);
        else if (key == '\r' || key == '\n')
            Press(user::Key::Enter);
        else if (key == ' ')
            Press(user::Key::Space);
        else if (key == '\t')
            Press(user::Key::Tab);
    }
}

void TerminalDisplay::OnMouse() {
    MEVENT event{};
    if (getmouse(&event) != OK) return;
    m_repeats.Interrupt();
    HWND hit = HitTest(event.x, event.y);
    if ((event.bstate & BUTTON1_CLICKED) != 0 && hit != nullptr) Host().click(hit);
    if ((event.bstate & BUTTON1_PRESSED) != 0) m_pressed = hit;
    if ((event.bstate & BUTTON1_RELEASED) != 0) {
        // A click is a press and a release over the same button, as on the device.
        if (hit != nullptr && hit == m_pressed) Host().click(hit);
        m_pressed = nullptr;
    }
}

void TerminalDisplay::OnSignals() {
    for (int sig : signals::Take()) {
        if (!m_active) return;
        if (sig == SIGWINCH)
            Resize();
        else if (sig == SIGTSTP)
            Suspend();
        else if (sig == SIGCONT) {
            clearok(curscr, TRUE);
            Draw();
        } else
            RequestClose(sig);
    }
}

void TerminalDisplay::Resize() {
    // If the size cannot be read or is zero, curses keeps its old one. COLS and LINES are copied
    // afterwards because resizeterm updates them.
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resizeterm(size.ws_row, size.ws_col);
    m_cols = COLS;
    m_rows = LINES;
    clearok(curscr, TRUE);
    Draw();
}

// The order matters: endwin restores the shell's mode before the process stops, and the handlers
// are armed again only once it continues. The refresh in Draw then brings the curses mode back.
void TerminalDisplay::Suspend() {
    signals::Disarm();
    endwin();
    ::raise(SIGSTOP);  // returns once continued
    signals::Arm(STDOUT_FILENO, m_shellMode, m_reset);
    clearok(curscr, TRUE);
    Draw();
}

void TerminalDisplay::RequestClose(int sig) {
    HWND target = Host().activeDialog();
    if (target == nullptr) {
        for (const user::WindowInfo& window : Host().snapshot())
            if (window.parent == nullptr && window.visible) target = window.hwnd;
    }
    if (target != nullptr && Host().close(target)) {
        m_closeSent = true;
        signals::CloseRequested();
        return;
    }
    if (m_closeSent) return;  // a hang-up after a close request: the dialog is on its way out
    // Nothing that could close: end as the signal would have ended the process.
    Host().endingBySignal();
    Shutdown();
    std::signal(sig, SIG_DFL);
    ::raise(sig);
}

void TerminalDisplay::Update() {
    if (m_active) Draw();
}

// Follows parent handles up to the window that has none. Returns null if a parent is not in the
// snapshot. The step limit ends a cycle: if two windows name each other as parent, the walk stops
// after windows.size() steps at one that still has a parent, and that gives null too.
HWND TopLevelOf(const std::vector<user::WindowInfo>& windows, const user::WindowInfo& window) {
    const user::WindowInfo* current = &window;
    for (size_t steps = 0; current->parent != nullptr && steps < windows.size(); ++steps) {
        const user::WindowInfo* parent = nullptr;
        for (const user::WindowInfo& w : windows)
            if (w.hwnd == current->parent) parent = &w;
        if (parent == nullptr) return nullptr;
        current = parent;
    }
    return current->parent == nullptr ? current->hwnd : nullptr;
}

// Windows are painted in snapshot order, each frame followed by its controls, so later windows
// cover earlier ones.
void TerminalDisplay::Draw() {
    std::vector<user::WindowInfo> windows = Host().snapshot();
    werase(stdscr);
    m_targets.clear();
    int cols = COLS;
    int rows = LINES;
    for (const user::WindowInfo& top : windows) {
        if (top.parent != nullptr || !top.visible) continue;
        WindowPlacement placement = PlaceWindow(top.rect, cols, WorkRows(rows));
        if (placement.box.Width() == 0) continue;
        DrawFrame(placement.box, top);
        CellRect inside = Interior(placement.box);
        for (const user::WindowInfo& child : windows) {
            // Compares the topmost ancestor rather than the direct parent, so controls nested in
            // other controls are drawn as well.
            if (child.parent != nullptr && child.visible && TopLevelOf(windows, child) == top.hwnd)
                DrawControl(child, placement, inside);
        }
    }
    // The key line needs a second row to leave room for windows, and is cut one cell short of the
    // full width.
    if (rows >= 2) mvaddnstr(rows - 1, 0, kKeyLine, cols - 1);
    // The virtual screen is staged first and doupdate then sends only the changed cells in one go.
    wnoutrefresh(stdscr);
    doupdate();
}

void TerminalDisplay::Put(int row, int col, wchar_t c, attr_t attr) {
    wchar_t text[2] = {c, L'\0'};
    cchar_t cell;
    setcchar(&cell, text, attr, 0, nullptr);
    mvadd_wch(row, col, &cell);
}

void TerminalDisplay::DrawFrame(const CellRect& box, const user::WindowInfo& window) {
    // Windows drawn later cover earlier ones, their buttons included.
    m_targets.erase(std::remove_if(m_targets.begin(), m_targets.end(),
                                   [&](const Target& t) {
                                       return box.Contains(t.span.col, t.span.row) ||
                                              box.Contains(t.span.col + t.span.cols - 1, t.span.row);
                                   }),
                    m_targets.end());
    // Blanks the interior so that windows underneath do not show through. The right and bottom
    // edges are exclusive, hence the - 1 for the last column and row.
    for (int row = box.top + 1; row < box.bottom - 1; ++row) mvhline(row, box.left + 1, ' ', box.Width() - 2);
    for (int col = box.left + 1; col < box.right - 1; ++col) {
        Put(box.top, col, m_box->horizontal);
        Put(box.bottom - 1, col, m_box->horizontal);
    }
    for (int row = box.top + 1; row < box.bottom - 1; ++row) {
        Put(row, box.left, m_box->vertical);
        Put(row, box.right - 1, m_box->vertical);
    }
    Put(box.top, box.left, m_box->topLeft);
    Put(box.top, box.right - 1, m_box->topRight);
    Put(box.bottom - 1, box.left, m_box->bottomLeft);
    Put(box.bottom - 1, box.right - 1, m_box->bottomRight);

    // WS_CAPTION consists of two bits, one of them WS_BORDER, so the whole mask is compared; a
    // nonzero test would accept a window with just a border.
    if ((window.style & WS_CAPTION) != WS_CAPTION || window.text.empty()) return;
    std::vector<Glyph> caption = ToGlyphs(u" " + window.text + u" ", m_utf8);
    // Both rectangles are the top border row without its corners, but `after` starts one cell
    // further in. For a box from 0 to 20, `border` covers columns 1 to 18 and `after` 2 to 18.
    CellRect border{box.left + 1, box.top, box.right - 1, box.top + 1};
    CellRect after{box.left + 2, box.top, box.right - 1, box.top + 1};
    DrawGlyphs(PlaceText(after, box.top, GlyphsWidth(caption), Align::Left, border), caption, A_BOLD);
}

void TerminalDisplay::DrawControl(const user::WindowInfo& control, const WindowPlacement& window,
                                  const CellRect& inside) {
    CellRect area = PlaceChild(window, control.rect);
    attr_t attr = control.enabled ? A_NORMAL : A_DIM;
    if (::strcasecmp(control.className.c_str(), "static") == 0) {
        LONG kind = control.style & 0x1F;  // SS_TYPEMASK
        // Relies on left, center and right being the lowest style values, 0 to 2.
        if (kind > SS_RIGHT) return;       // icons, frames, rectangles: nothing to show
        Align align = kind == SS_CENTER ? Align::Center : kind == SS_RIGHT ? Align::Right : Align::Left;
        std::vector<Glyph> text = ToGlyphs(control.text, m_utf8);
        DrawGlyphs(PlaceText(area, TextRow(area, false), GlyphsWidth(text), align, inside), text, attr);
    } else if (::strcasecmp(control.className.c_str(), "button") == 0) {
        // The attributes add up: a focused default button is both reversed and bold, and a
        // disabled one keeps its dimming.
        if (control.focused) attr |= A_REVERSE;
        if (control.isDefault) attr |= A_BOLD;
        std::vector<Glyph> label = ToGlyphs(u"[ " + control.text + u" ]", m_utf8);
        TextSpan span = PlaceText(area, TextRow(area, true), GlyphsWidth(label), Align::Center, inside);
        DrawGlyphs(span, label, attr);
        // A button that got no cells is not recorded, as there is nothing to click.
        if (span.cols > 0) m_targets.push_back(Target{span, control.hwnd});
    }
}

void TerminalDisplay::DrawGlyphs(const TextSpan& span, const std::vector<Glyph>& glyphs, attr_t attr) {
    int used = 0;
    for (const Glyph& glyph : glyphs) {
        // Stops at a whole glyph: with 4 of 5 cells used, a glyph two cells wide would need 6, so
        // the last cell stays as it was.
        if (used + glyph.width > span.cols) break;
        wchar_t text[CCHARW_MAX + 1];
        // A cell holds at most CCHARW_MAX characters; combining marks beyond that are dropped.
        size_t count = std::min<size_t>(glyph.chars.size(), CCHARW_MAX);
        for (size_t i = 0; i < count; ++i) text[i] = static_cast<wchar_t>(glyph.chars[i]);
        text[count] = L'\0';
        cchar_t cell;
        setcchar(&cell, text, attr, 0, nullptr);
        mvadd_wch(span.row, span.col + used, &cell);
        used += glyph.width;
    }
}

HWND TerminalDisplay::HitTest(int col, int row) const {
    for (auto it = m_targets.rbegin(); it != m_targets.rend(); ++it) {
        if (row == it->span.row && col >= it->span.col && col < it->span.col + it->span.cols) return it->hwnd;
    }
    return nullptr;
}

// Does not own the display; it exists so that the exit handler, which takes no arguments, can
// reach it.
TerminalDisplay* g_terminal = nullptr;

void ShutdownAtExit() {
    if (g_terminal != nullptr) g_terminal->Shutdown();
}

}  // namespace

}  // namespace ce::display

CE_MODULE_ENTRY(ce_terminal_display_open)(const ce::display::ModuleHost* host, std::string* error) {
    using namespace ce::display;
    if (host == nullptr || host->version != kModuleHostVersion) {
        *error = "the terminal display module does not match this program (rebuild both)";
        return nullptr;
    }
    g_host = host;
    signals::OnEnd(host->endingBySignal);
    auto display = std::make_unique<TerminalDisplay>();
    if (!display->Open(error)) return nullptr;
    g_terminal = display.get();
    std::atexit(ShutdownAtExit);
    return display.release();
}
