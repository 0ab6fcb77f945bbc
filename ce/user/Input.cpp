// Input injection and snapshots for displays, the control socket and tests.
#include "user/Input.h"

#include "user/WindowManager.h"

namespace ce::user {
namespace {

constexpr WPARAM kMkLButton = 0x0001;

// Whether the window can take input now: neither it nor a parent is disabled.
DWORD TakesInput(WindowTable& table, const Window& window) {
    // Follows parents, not owners: a window whose owner is disabled can still take input.
    for (const Window* w = &window; w != nullptr; w = table.Find(w->parent))
        if (w->style & WS_DISABLED) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

// The injections' own entry: like an API call, a failure is the last error.
bool Done(DWORD error) {
    // Success leaves the thread's last error as it was.
    if (error != ERROR_SUCCESS) SetLastError(error);
    return error == ERROR_SUCCESS;
}

DWORD PostPair(QueueWakes& wakes, Window& window, UINT down, UINT up, WPARAM wParam, LPARAM downParam,
               LPARAM upParam) {
    MSG first{window.hwnd, down, wParam, downParam, GetTickCount(), POINT{0, 0}};
    // A mouse release carries wParam 0 because the button is no longer held, while a key release
    // repeats the key code. Both messages go to the queue in one call so that neither is posted
    // alone.
    MSG second{window.hwnd, up, up == WM_LBUTTONUP ? 0 : wParam, upParam, GetTickCount(), POINT{0, 0}};
    return wakes.PostPair(window.queue, first, second);
}

WPARAM VirtualKey(Key key) {
    switch (key) {
    case Key::Escape: return VK_ESCAPE;
    case Key::Enter: return VK_RETURN;
    case Key::Space: return VK_SPACE;
    case Key::Tab: return VK_TAB;
    }
    return 0;
}

std::string ClassNameOf(const Window& window) {
    switch (window.cls->kind) {
    case ClassKind::Dialog: return "dialog";
    case ClassKind::Button: return "button";
    case ClassKind::Static: return "static";
    case ClassKind::Custom: break;
    }
    std::string name;
    // Works per UTF-16 unit, so a character outside the BMP becomes two question marks.
    for (char16_t c : window.cls->name) name += c < 0x80 ? static_cast<char>(c) : '?';
    return name;
}

// Adds a window before its children, depth first, and hands its effective visibility down, so a
// visible child of a hidden parent is reported as hidden.
void AddWithChildren(WindowTable& table, std::vector<WindowInfo>& out, HWND hwnd, bool parentVisible) {
    Window* window = table.Find(hwnd);
    if (window == nullptr) return;
    WindowInfo info;
    info.hwnd = hwnd;
    info.className = ClassNameOf(*window);
    info.id = window->parent != nullptr ? window->id : 0;
    info.text = window->text;
    info.rect = table.ScreenRectOf(*window);
    RECT insets = FrameInsets(window->style);
    info.client = RECT{info.rect.left + insets.left, info.rect.top + insets.top,
                       info.rect.right - insets.right, info.rect.bottom - insets.bottom};
    info.style = static_cast<LONG>(window->style);
    info.visible = parentVisible && (window->style & WS_VISIBLE);
    info.enabled = !(window->style & WS_DISABLED);
    // Compared with the window's own queue, so windows of different threads can be marked focused
    // at the same time.
    info.focused = window->queue->focus == hwnd;
    info.isDefault =
        window->cls->kind == ClassKind::Button && (window->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    info.owner = window->owner;
    info.parent = window->parent;
    info.iconBig = window->iconBig;
    info.iconSmall = window->iconSmall;
    // The window's own font comes first, then its dialog's; with neither, fontPoints is 0 and
    // baseUnits keeps its default.
    HFONT font = window->font != nullptr ? window->font : window->dialog ? window->dialog->font : nullptr;
    info.fontPoints = FontPoints(font);
    if (info.fontPoints > 0) info.baseUnits = BaseUnitsFor(u"", info.fontPoints);
    // Kept aside because info is moved from on the next line, and the children still need the
    // value.
    bool visible = info.visible;
    out.push_back(std::move(info));
    for (HWND child : window->children) AddWithChildren(table, out, child, visible);
}

}  // namespace

// Here and in the other injections, wakes is declared outside the lambda, so it is destroyed only
// after the access to the window table has ended.
bool InjectClick(HWND control) {
    QueueWakes wakes;
    return Done(WithWindow(control, [&](WindowTable& table, Window& window) -> DWORD {
        if (DWORD error = TakesInput(table, window)) return error;
        LONG width = window.rect.right - window.rect.left;
        LONG height = window.rect.bottom - window.rect.top;
        // The centre relative to the window's own corner: a 75x23 button gets (37, 11).
        LPARAM point = MAKELPARAM(width / 2, height / 2);
        return PostPair(wakes, window, WM_LBUTTONDOWN, WM_LBUTTONUP, kMkLButton, point, point);
    }));
}

namespace {

// lParam of a key message: repeat count 1; bit 30 the key's previous state (down),
// bit 31 the transition (set on a release).
constexpr LPARAM kKeyDownParam = 0x00000001;
constexpr LPARAM kKeyRepeatParam = 0x40000001;
constexpr LPARAM kKeyUpParam = static_cast<LPARAM>(0xC0000001u);

// Posts a key's messages to the focused window of the active dialog, or to the
// dialog itself when nothing in it has the focus; post(window, wakes) posts them.
template <typename PostFn>
bool PostKey(PostFn post) {
    // Picks the target from the innermost modal dialog. The focus is read from that dialog's
    // queue, not the caller's, since an injection may come from another thread. A focus outside
    // the dialog is ignored in favour of the dialog itself.
    QueueWakes wakes;
    return TheWindows().With([&](WindowTable& table) {
        auto& stack = table.modalStack;
        Window* dialog = stack.empty() ? nullptr : table.Find(stack.back());
        if (dialog == nullptr) return Done(ERROR_INVALID_WINDOW_HANDLE);
        Window* focus = table.Find(dialog->queue->focus);
        Window& target = focus != nullptr && table.IsDescendant(dialog->hwnd, focus->hwnd) ? *focus : *dialog;
        // A disabled focused control makes the injection fail; the key doesn't fall back to the
        // dialog.
        if (DWORD error = TakesInput(table, target)) return Done(error);
        return Done(post(target, wakes));
    });
}

MSG KeyMessage(const Window& window, UINT message, Key key, LPARAM lParam) {
    return MSG{window.hwnd, message, VirtualKey(key), lParam, GetTickCount(), POINT{0, 0}};
}

}  // namespace

bool InjectKey(Key key) {
    return PostKey([&](Window& window, QueueWakes& wakes) {
        return PostPair(wakes, window, WM_KEYDOWN, WM_KEYUP, VirtualKey(key), kKeyDownParam, kKeyUpParam);
    });
}

bool InjectKeyDown(Key key, bool repeat) {
    return PostKey([&](Window& window, QueueWakes& wakes) -> DWORD {
        // Runs after PostKey's checks, so a repeated Enter still fails when no dialog runs or the
        // target is disabled.
        if (repeat && key == Key::Enter) return ERROR_SUCCESS;
        LPARAM state = repeat ? kKeyRepeatParam : kKeyDownParam;
        return wakes.Post(window.queue, KeyMessage(window, WM_KEYDOWN, key, state));
    });
}

bool InjectKeyUp(Key key) {
    return PostKey([&](Window& window, QueueWakes& wakes) {
        return wakes.Post(window.queue, KeyMessage(window, WM_KEYUP, key, kKeyUpParam));
    });
}

// Goes to the window named by the caller, not to the active dialog, so closing a window that a
// modal dialog has disabled is refused.
bool InjectClose(HWND window) {
    QueueWakes wakes;
    return Done(WithWindow(window, [&](WindowTable& table, Window& target) -> DWORD {
        if (DWORD error = TakesInput(table, target)) return error;
        return wakes.Post(target.queue, MSG{window, WM_CLOSE, 0, 0, GetTickCount(), POINT{0, 0}});
    }));
}

// Looks at direct children only and takes the first match; *out is untouched when there is none.
bool FindControl(HWND dialog, int id, ControlState* out) {
    return WithWindow(dialog, false, [&](WindowTable& table, Window& parent) {
        for (HWND child : parent.children) {
            Window* window = table.Find(child);
            if (window == nullptr || window->id != id) continue;
            out->hwnd = child;
            out->visible = true;
            for (Window* w = window; w != nullptr; w = table.Find(w->parent))
                if (!(w->style & WS_VISIBLE)) out->visible = false;
            // Looks at the control's own style only, unlike visible above. InjectClick can
            // therefore refuse a control reported as enabled, if one of its parents is disabled.
            out->enabled = !(window->style & WS_DISABLED);
            return true;
        }
        return false;
    });
}

std::vector<WindowInfo> SnapshotWindows() {
    return TheWindows().With([&](WindowTable& table) {
        std::vector<WindowInfo> out;
        // Nothing lies above a top-level window, so its visibility depends on its own style alone.
        for (HWND top : table.topLevels) AddWithChildren(table, out, top, true);
        return out;
    });
}

HWND ActiveDialog() {
    return TheWindows().With([&](WindowTable& table) -> HWND {
        auto& stack = table.modalStack;
        // Returns the stored handle without looking it up, whereas PostKey fails if that window
        // can't be found.
        return stack.empty() ? nullptr : stack.back();
    });
}

uint64_t StateGeneration() { return Generation(); }

// The same call that fills baseUnits in a snapshot, so a display can compare the two directly.
SIZE FontBaseUnits(int points) { return BaseUnitsFor(u"", points); }

}  // namespace ce::user
