// Windows: the table, classes, creation, destruction and relations.
#include "base/Api.h"
#include "user/MessageLog.h"
#include "user/WindowManager.h"

#include <algorithm>

using ce::trace::Dec;
using ce::trace::Hex;
using ce::trace::Str;

namespace ce::user {
namespace {

// 0x8002 is 32770, the number in the class name "#32770", so the class can be asked for as an
// integer atom too.
constexpr ATOM kDialogClassAtom = 0x8002;

std::atomic<uint64_t> g_generation{1};

struct ClassTable {
    std::mutex mutex;
    std::vector<std::unique_ptr<WindowClass>> classes;
    ClassTable() {
        Add(u"#32770", DialogProc, ClassKind::Dialog)->atom = kDialogClassAtom;
        Add(u"BUTTON", ButtonProc, ClassKind::Button);
        Add(u"STATIC", StaticProc, ClassKind::Static);
    }
    // The new class, or null (and *error set) when its name takes no atom.
    WindowClass* Add(const std::u16string& name, WNDPROC proc, ClassKind kind, DWORD* error = nullptr) {
        auto cls = std::make_unique<WindowClass>();
        cls->name = name;
        DWORD added = AddAtom(name, &cls->atom);
        if (error != nullptr) *error = added;
        if (added != ERROR_SUCCESS) return nullptr;
        cls->proc = proc;
        cls->kind = kind;
        // Each class is a separate heap object, so pointers to it, which windows keep in cls, stay
        // valid when the vector grows.
        classes.push_back(std::move(cls));
        return classes.back().get();
    }
};

ClassTable& TheClasses() {
    static ClassTable* table = new ClassTable;
    return *table;
}

HWND ToHwnd(uint32_t value) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(value)); }

// Unlinks and frees one window and, silently, whatever of its subtree is left.
void FreeLocked(WindowTable& table, HWND hwnd) {
    Window* window = table.Find(hwnd);
    if (window == nullptr) return;
    // A copy, because each call erases its child from window->children; walking the live vector
    // would skip siblings or run past its end.
    for (HWND child : std::vector<HWND>(window->children)) FreeLocked(table, child);
    if (window->parent != nullptr) {
        if (Window* parent = table.Find(window->parent)) {
            auto& siblings = parent->children;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), hwnd), siblings.end());
        }
    } else {
        auto& tops = table.topLevels;
        tops.erase(std::remove(tops.begin(), tops.end(), hwnd), tops.end());
    }
    // An owned window can outlive its owner here, so its link is cleared; otherwise the field
    // would name a dead handle.
    for (HWND other : table.topLevels)
        if (Window* w = table.Find(other); w != nullptr && w->owner == hwnd) w->owner = nullptr;
    ThreadQueue* queue = window->queue.get();
    if (queue->focus == hwnd) queue->focus = nullptr;
    if (queue->active == hwnd) queue->active = nullptr;
    // Purge takes the queue's mutex while the table's lock is held, so that is the order to keep:
    // nothing holding a queue's mutex may go for the table.
    queue->Purge(hwnd);
    auto& stack = table.modalStack;
    stack.erase(std::remove(stack.begin(), stack.end(), hwnd), stack.end());

    // Remove destroys the Window, so window and anything reached through it are unusable from here
    // on.
    table.windows.Remove(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd)));
    Touch();
}

std::vector<HWND> ChildrenOf(HWND hwnd, bool markDestroying) {
    return WithWindow(hwnd, {}, [&](WindowTable& table, Window& window) {
        // The flag makes a DestroyWindow call on a child from inside a handler return at once,
        // since this walk will destroy that child anyway.
        if (markDestroying)
            for (HWND child : window.children)
                if (Window* c = table.Find(child)) c->destroying = true;
        return window.children;
    });
}

// WM_DESTROY to the window and then to every descendant, parents first and
// siblings in z-order, while the whole tree still stands.
void SendDestroy(HWND hwnd) {
    // Children are listed after the parent's procedure returns, so ones it made or removed while
    // handling WM_DESTROY are accounted for.
    CallProc(hwnd, WM_DESTROY, 0, 0);
    for (HWND child : ChildrenOf(hwnd, true)) SendDestroy(child);
}

// Then WM_NCDESTROY bottom up, each window freed after its own.
void SendNcDestroy(HWND hwnd) {
    for (HWND child : ChildrenOf(hwnd, false)) SendNcDestroy(child);
    CallProc(hwnd, WM_NCDESTROY, 0, 0);
    // Freed only after the procedure returns, so it can still use its handle during WM_NCDESTROY.
    // FreeLocked also takes children added too late for the walk, without telling them.
    TheWindows().With([&](WindowTable& table) { FreeLocked(table, hwnd); });
}

// For A with children B and C the order is WM_DESTROY to A, B, C, then WM_NCDESTROY to B, C, A.
void DestroyTree(HWND hwnd) {
    SendDestroy(hwnd);
    SendNcDestroy(hwnd);
}

DWORD DestroyWindowImpl(HWND hwnd) {
    std::vector<HWND> owned;
    bool destroying = false;
    DWORD error = WithWindow(hwnd, [&](WindowTable& table, Window& window) -> DWORD {
        // Only the thread that owns the window may destroy it, since its procedure has to run
        // there.
        if (window.queue.get() != ThreadQueue::CurrentIfAny()) return ERROR_ACCESS_DENIED;
        destroying = window.destroying;
        // The old value is read and the flag set in one look-up, so a nested call from a handler
        // sees true, returns success and does nothing.
        window.destroying = true;
        if (!destroying)
            for (HWND other : table.topLevels)
                if (Window* w = table.Find(other); w != nullptr && w->owner == hwnd) owned.push_back(other);
        return ERROR_SUCCESS;
    });
    if (error != ERROR_SUCCESS || destroying) return error;
    // Owned windows go first and outside the lock, as their procedures run. The result is dropped:
    // one that belongs to another thread is refused and stays, and FreeLocked later clears its
    // owner.
    for (HWND other : owned) DestroyWindowImpl(other);
    // Those procedures may have led to this window being freed, hence the second look-up; its
    // fallback, true, means gone.
    bool gone = WithWindow(hwnd, true, [&](WindowTable& table, Window& window) {
        window.style &= ~WS_VISIBLE;
        ThreadQueue* queue = window.queue.get();
        if (queue->focus != nullptr && table.IsDescendant(hwnd, queue->focus)) queue->focus = nullptr;
        if (queue->active == hwnd) {
            // Activation passes to the owner only if it is visible. With no owner Find returns
            // null, and active is cleared.
            Window* owner = table.Find(window.owner);
            queue->active = owner != nullptr && (owner->style & WS_VISIBLE) ? owner->hwnd : nullptr;
        }
        Touch();
        return false;
    });
    if (!gone) DestroyTree(hwnd);
    return ERROR_SUCCESS;
}

}  // namespace

Locked<WindowTable>& TheWindows() {
    static auto* table = new Locked<WindowTable>;
    return *table;
}

Window* WindowTable::Find(HWND hwnd) {
    uint32_t value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd));
    // Handles are 32-bit values widened to a pointer. Without the second test 0x100010004 would be
    // cut to 0x10004 and could match a different window.
    if (hwnd == nullptr || reinterpret_cast<uintptr_t>(hwnd) != value) return nullptr;
    std::unique_ptr<Window>* window = windows.Find(value);
    return window ? window->get() : nullptr;
}

// The count tells only that something about the windows changed, not what. Relaxed order suffices
// because the window data itself is guarded by the table's lock, not by this counter.
void Touch() { g_generation.fetch_add(1, std::memory_order_relaxed); }

uint64_t Generation() { return g_generation.load(std::memory_order_relaxed); }

LRESULT CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, Delivery how) {
    // Only the procedure's address leaves the lock. A dead window gives null, for which
    // CallKnownProc returns 0 and logs nothing.
    WNDPROC proc = WithWindow(hwnd, nullptr, [](WindowTable&, Window& window) { return window.proc; });
    return CallKnownProc(proc, hwnd, message, wParam, lParam, how);
}

LRESULT CallKnownProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, Delivery how) {
    if (proc == nullptr) return 0;
    // Logged before the call, so a message stands ahead of those its handler causes: WM_CLOSE,
    // then WM_DESTROY, then WM_NCDESTROY.
    LogMessage(hwnd, message, wParam, lParam, how);
    return proc(hwnd, message, wParam, lParam);
}

void FreeWindowsOf(ThreadQueue* queue) {
    TheWindows().With([&](WindowTable& table) {
        // Handles are gathered first because freeing changes the table being walked. A child may
        // already have gone with its parent when its turn comes, and FreeLocked then returns at
        // once. No window gets a message.
        std::vector<HWND> mine;
        table.windows.ForEach([&](uint32_t, std::unique_ptr<Window>& window) {
            if (window->queue.get() == queue) mine.push_back(window->hwnd);
        });
        for (HWND hwnd : mine) FreeLocked(table, hwnd);
    });
}

HWND WindowTable::TopLevelOf(HWND hwnd) {
    Window* window = Find(hwnd);
    while (window != nullptr && window->parent != nullptr) window = Find(window->parent);
    return window != nullptr ? window->hwnd : nullptr;
}

bool WindowTable::IsDescendant(HWND ancestor, HWND hwnd) {
    // The walk starts at hwnd itself, so a window counts as its own descendant. It follows
    // parents, not owners, and ends because Find gives null for a null parent.
    for (Window* window = Find(hwnd); window != nullptr; window = Find(window->parent))
        if (window->hwnd == ancestor) return true;
    return false;
}

const WindowClass* FindClass(LPCWSTR name) {
    if (name == nullptr) return nullptr;
    ClassTable& table = TheClasses();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (IS_INTRESOURCE(name)) {
        ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
        for (auto& cls : table.classes)
            if (cls->atom == atom) return cls.get();
        return nullptr;
    }
    ATOM atom = FindAtom(name);
    for (auto& cls : table.classes)
        if (atom != 0 && cls->atom == atom) return cls.get();
    return nullptr;
}

}  // namespace ce::user

using namespace ce::user;

extern "C" ATOM WINAPI RegisterClassW(const WNDCLASSW* lpWndClass) {
    return ce::api::Enter(
        "RegisterClassW", ATOM(0),
        [&](ATOM& atom) -> DWORD {
            // A class needs a real string name here; an integer atom is refused before
            // lpszClassName[0] would read through it as a pointer.
            if (lpWndClass == nullptr || lpWndClass->lpfnWndProc == nullptr ||
                lpWndClass->lpszClassName == nullptr || IS_INTRESOURCE(lpWndClass->lpszClassName) ||
                lpWndClass->lpszClassName[0] == 0)
                return ERROR_INVALID_PARAMETER;
            if (FindClass(lpWndClass->lpszClassName) != nullptr) return ERROR_CLASS_ALREADY_EXISTS;
            ClassTable& table = TheClasses();
            std::lock_guard<std::mutex> lock(table.mutex);
            DWORD error = ERROR_SUCCESS;
            if (WindowClass* cls =
                    table.Add(lpWndClass->lpszClassName, lpWndClass->lpfnWndProc, ClassKind::Custom, &error))
                atom = cls->atom;
            return error;
        },
        CE_ARGS(Str(lpWndClass != nullptr && !IS_INTRESOURCE(lpWndClass->lpszClassName)
                        ? lpWndClass->lpszClassName
                        : nullptr)));
}

namespace {

DWORD CreateWindowImpl(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                       int width, int height, HWND parentOrOwner, HMENU menu, LPVOID param, HWND* made) {
    const WindowClass* cls = FindClass(className);
    if (cls == nullptr) return ERROR_CANNOT_FIND_WND_CLASS;
    // WS_POPUP wins over WS_CHILD: both together make a pop-up.
    const bool child = (style & (WS_CHILD | WS_POPUP)) == WS_CHILD;
    if (child && parentOrOwner == nullptr) return ERROR_TLW_WITH_WSCHILD;
    auto queue = ThreadQueue::Current();
    HWND hwnd = nullptr;
    DWORD error = TheWindows().With([&](WindowTable& table) -> DWORD {
        Window* relative = nullptr;
        // The relative is checked before the insert, so a bad handle leaves nothing to undo.
        if (parentOrOwner != nullptr && (relative = table.Find(parentOrOwner)) == nullptr)
            return ERROR_INVALID_WINDOW_HANDLE;
        std::optional<uint32_t> value = table.windows.Insert(std::make_unique<Window>());
        if (!value) return ERROR_NOT_ENOUGH_MEMORY;
        Window* window = table.windows.Find(*value)->get();
        hwnd = ToHwnd(*value);
        window->hwnd = hwnd;
        window->cls = cls;
        window->proc = cls->proc;
        // The creating thread's queue makes that thread the window's owner: its messages go there,
        // and only it may dispatch them or destroy the window.
        window->queue = queue;
        window->style = style;
        window->exStyle = exStyle;
        window->text = windowName != nullptr ? windowName : u"";
        // Negative sizes become 0: x 10 with width -5 gives left 10 and right 10, not a right edge
        // at 5.
        window->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
        if (child) {
            window->parent = parentOrOwner;
            // For a child the menu argument carries the control id, which GetDlgItem looks for.
            window->id = static_cast<int>(reinterpret_cast<intptr_t>(menu));
            relative->children.push_back(hwnd);
        } else {
            // An owner is a top-level window: given a button inside a dialog, TopLevelOf climbs to
            // the dialog.
            window->owner = relative != nullptr ? table.TopLevelOf(parentOrOwner) : nullptr;
            table.topLevels.push_back(hwnd);
        }
        if (cls->kind == ClassKind::Dialog) window->dialog = std::make_unique<DialogState>();
        Touch();
        return ERROR_SUCCESS;
    });
    if (error != ERROR_SUCCESS) return error;
    // The procedure sees width and height as passed in, negative ones not raised to 0. The
    // structure is on this stack, so it is valid only during WM_CREATE.
    CREATESTRUCTW create{
        param,      nullptr,   menu,   parentOrOwner, height, width, y, x, static_cast<LONG>(style),
        windowName, className, exStyle};
    // The window is already in the table, so its procedure can use the handle. An answer of -1
    // refuses creation, and the window is then destroyed with the usual messages.
    if (CallProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindowImpl(hwnd);
        return ERROR_INVALID_PARAMETER;
    }
    *made = hwnd;
    return ERROR_SUCCESS;
}

}  // namespace

extern "C" HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName,
                                       DWORD dwStyle, int X, int Y, int nWidth, int nHeight, HWND hWndParent,
                                       HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam) {
    (void)hInstance;
    return ce::api::Enter(
        "CreateWindowExW", HWND(nullptr),
        [&](HWND& hwnd) -> DWORD {
            // CW_USEDEFAULT is the lowest int, not a position, so it becomes 0 before any
            // arithmetic on it.
            return CreateWindowImpl(dwExStyle, lpClassName, lpWindowName, dwStyle, X == CW_USEDEFAULT ? 0 : X,
                                    Y == CW_USEDEFAULT ? 0 : Y, nWidth == CW_USEDEFAULT ? 0 : nWidth,
                                    nHeight == CW_USEDEFAULT ? 0 : nHeight, hWndParent, hMenu, lpParam,
                                    &hwnd);
        },
        CE_ARGS(Hex(dwExStyle), Str(IS_INTRESOURCE(lpClassName) ? nullptr : lpClassName), Str(lpWindowName),
                Hex(dwStyle), Dec(X), Dec(Y), Dec(nWidth), Dec(nHeight), Hex(hWndParent), Hex(hMenu)));
}

extern "C" BOOL WINAPI DestroyWindow(HWND hWnd) {
    return ce::api::Enter(
        "DestroyWindow", FALSE,
        [&](BOOL& result) -> DWORD {
            result = TRUE;
            return DestroyWindowImpl(hWnd);
        },
        CE_ARGS(Hex(hWnd)));
}

namespace {

LRESULT DefWindowImpl(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    switch (Msg) {
    case WM_SETTEXT:
        return WithWindow(hWnd, FALSE, [&](WindowTable&, Window& window) -> LRESULT {
            LPCWSTR text = reinterpret_cast<LPCWSTR>(lParam);
            window.text = text != nullptr ? text : u"";
            Touch();
            return TRUE;
        });
    case WM_GETTEXT:
        return WithWindow(hWnd, 0, [&](WindowTable&, Window& window) -> LRESULT {
            LPWSTR buffer = reinterpret_cast<LPWSTR>(lParam);
            if (buffer == nullptr || wParam == 0) return 0;
            // wParam counts the terminator: "Hello" with wParam 4 copies min(5, 3) = 3 characters,
            // "Hel", then the 0, and returns 3. The check above keeps wParam - 1 from wrapping.
            size_t count = std::min<size_t>(window.text.size(), wParam - 1);
            std::copy_n(window.text.data(), count, buffer);
            buffer[count] = 0;
            return static_cast<LRESULT>(count);
        });
    // The length leaves out the terminator, so a buffer for WM_GETTEXT needs one more.
    case WM_GETTEXTLENGTH:
        return WithWindow(
            hWnd, 0, [](WindowTable&, Window& window) { return static_cast<LRESULT>(window.text.size()); });
    case WM_SETICON:
        return WithWindow(hWnd, 0, [&](WindowTable&, Window& window) -> LRESULT {
            if (wParam != ICON_BIG && wParam != ICON_SMALL) return 0;
            HICON& slot = wParam == ICON_BIG ? window.iconBig : window.iconSmall;
            HICON previous = slot;
            slot = reinterpret_cast<HICON>(lParam);
            Touch();
            return reinterpret_cast<LRESULT>(previous);
        });
    case WM_GETICON:
        return WithWindow(hWnd, 0, [&](WindowTable&, Window& window) -> LRESULT {
            if (wParam == ICON_BIG) return reinterpret_cast<LRESULT>(window.iconBig);
            if (wParam == ICON_SMALL) return reinterpret_cast<LRESULT>(window.iconSmall);
            return 0;
        });
    // Closing means destroying, unless the window's own procedure handles WM_CLOSE and does not
    // pass it on.
    case WM_CLOSE: DestroyWindow(hWnd); return 0;
    default: return 0;
    }
}

}  // namespace

extern "C" LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam,
                                          LPARAM lParam) {
    // The procedure is called directly, not through CallKnownProc, so a message handed on by a
    // subclass is not logged a second time.
    return ce::api::Infallible(
        "CallWindowProcW",
        [&] { return lpPrevWndFunc != nullptr ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0; },
        CE_ARGS(Hex(reinterpret_cast<void*>(lpPrevWndFunc)), Hex(hWnd), Hex(Msg)));
}

extern "C" BOOL WINAPI IsWindow(HWND hWnd) {
    return ce::api::Infallible(
        "IsWindow", [&]() -> BOOL { return IsLive(hWnd); }, CE_ARGS(Hex(hWnd)));
}

extern "C" HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) {
    return ce::api::Enter(
        "GetDlgItem", HWND(nullptr),
        [&](HWND& found) -> DWORD {
            return WithWindow(hDlg, [&](WindowTable& table, Window& dialog) -> DWORD {
                // Direct children only, in list order, so the first of two with the same id wins.
                for (HWND child : dialog.children)
                    if (Window* c = table.Find(child); c != nullptr && c->id == nIDDlgItem) {
                        found = child;
                        return ERROR_SUCCESS;
                    }
                return ERROR_CONTROL_ID_NOT_FOUND;
            });
        },
        CE_ARGS(Hex(hDlg), Dec(nIDDlgItem)));
}

extern "C" int WINAPI GetDlgCtrlID(HWND hWnd) {
    return ce::api::Enter(
        "GetDlgCtrlID", 0,
        [&](int& id) -> DWORD {
            return WithWindow(hWnd, [&](WindowTable&, Window& window) -> DWORD {
                // A top-level window has no control id; the call succeeds and id keeps its
                // starting value.
                if (window.parent != nullptr) id = window.id;
                return ERROR_SUCCESS;
            });
        },
        CE_ARGS(Hex(hWnd)));
}

extern "C" HWND WINAPI GetParent(HWND hWnd) {
    return ce::api::Enter(
        "GetParent", HWND(nullptr),
        [&](HWND& parent) -> DWORD {
            // From the style the window has now, whatever it was made with; an
            // owned overlapped window gives none (GW_OWNER names its owner).
            return WithWindow(hWnd, [&](WindowTable&, Window& window) -> DWORD {
                // WS_POPUP is tested first, so with both bits set the owner is given, in line with
                // how CreateWindowImpl reads them.
                parent = (window.style & WS_POPUP)   ? window.owner
                         : (window.style & WS_CHILD) ? window.parent
                                                     : nullptr;
                return ERROR_SUCCESS;
            });
        },
        CE_ARGS(Hex(hWnd)));
}

extern "C" HWND WINAPI GetWindow(HWND hWnd, UINT uCmd) {
    return ce::api::Enter(
        "GetWindow", HWND(nullptr),
        [&](HWND& result) -> DWORD {
            return WithWindow(hWnd, [&](WindowTable& table, Window& window) -> DWORD {
                const std::vector<HWND>* siblings = &table.topLevels;
                if (window.parent != nullptr) siblings = &table.Find(window.parent)->children;
                auto self = std::find(siblings->begin(), siblings->end(), hWnd);
                switch (uCmd) {
                case GW_OWNER: result = window.owner; break;
                case GW_CHILD: result = window.children.empty() ? nullptr : window.children.front(); break;
                case GW_HWNDFIRST: result = siblings->front(); break;
                case GW_HWNDLAST: result = siblings->back(); break;
                // In a list A, B, C, window B gives C here and A for GW_HWNDPREV, while C gives
                // null here.
                case GW_HWNDNEXT: result = self + 1 != siblings->end() ? *(self + 1) : nullptr; break;
                case GW_HWNDPREV: result = self != siblings->begin() ? *(self - 1) : nullptr; break;
                default: return ERROR_INVALID_GW_COMMAND;
                }
                return ERROR_SUCCESS;
            });
        },
        CE_ARGS(Hex(hWnd), Dec(uCmd)));
}

extern "C" LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return ce::api::Infallible(
        "DefWindowProcW", [&] { return DefWindowImpl(hWnd, Msg, wParam, lParam); },
        CE_ARGS(Hex(hWnd), Hex(Msg), Hex(wParam), Hex(lParam)));
}
