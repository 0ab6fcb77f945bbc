// Modal dialogs: creation from a template, the modal loop, EndDialog, dialog units.
#include "base/Api.h"
#include "user/Display.h"
#include "user/DlgTemplate.h"
#include "loader/ExecutableModule.h"
#include "user/WindowManager.h"

#include <algorithm>

using ce::trace::Dec;
using ce::trace::Hex;

namespace ce::user {
namespace {

// The system font's base units, for templates without DS_SETFONT.
constexpr SIZE kSystemBaseUnits{8, 16};

// Multiplies in 64 bits, then divides rounding halves away from zero. Integer division truncates,
// so a negative product is negated first to round symmetrically: 7 * 6 / 4 = 10.5 gives (42 + 2) /
// 4 = 11, and -7 gives -11. The denominator must be positive.
LONG Scale(LONG value, LONG numerator, LONG denominator) {
    int64_t product = static_cast<int64_t>(value) * numerator;
    int64_t half = denominator / 2;
    return static_cast<LONG>(product >= 0 ? (product + half) / denominator
                                          : -((-product + half) / denominator));
}

// A template's bytes: up to the end of its registered block, else of the module
// resource (or image) that holds it, else the fixed limit. Either may leave 0
// bytes: a 0-byte resource, or a pointer at a block's end.
size_t TemplateExtent(const void* p) {
    size_t size = 0;
    if (DataExtentFrom(p, &size)) return size;
    loader::ModuleResourceView view = loader::ModuleResources();
    if (view.table && view.table->ExtentFrom(p, &size)) return size;
    return kUnregisteredTemplateLimit;
}

// An ordinal outside this list gives null, which makes the dialog's creation fail with
// ERROR_CANNOT_FIND_WND_CLASS.
LPCWSTR ClassNameForOrdinal(WORD ordinal) {
    switch (ordinal) {
    case 0x0080: return u"BUTTON";
    case 0x0081: return u"EDIT";
    case 0x0082: return u"STATIC";
    case 0x0083: return u"LISTBOX";
    case 0x0084: return u"SCROLLBAR";
    case 0x0085: return u"COMBOBOX";
    default: return nullptr;
    }
}

// An item's ordinal stands for a predefined class, while the dialog's own is passed on as an atom
// in the pointer's low word. A name's pointer belongs to cls, so the template must outlive its
// use.
LPCWSTR ClassArgument(const NameOrOrdinal& cls, bool item) {
    if (cls.ordinal != 0) {
        if (item) return ClassNameForOrdinal(cls.ordinal);
        return reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(cls.ordinal));
    }
    return cls.name.c_str();
}

// Where a dialog window goes: the template's position is its client area's, in
// dialog units from the owner's client area (the screen with DS_ABSALIGN or
// without an owner); DS_CENTER centres it on the work area; a top-level dialog
// is then kept inside the work area.
RECT DialogWindowRect(const DialogTemplate& t, SIZE units, HWND owner) {
    RECT insets = FrameInsets(t.style);
    LONG width = Scale(t.cx, units.cx, 4) + insets.left + insets.right;
    LONG height = Scale(t.cy, units.cy, 8) + insets.top + insets.bottom;
    LONG left = Scale(t.x, units.cx, 4) - insets.left;
    LONG top = Scale(t.y, units.cy, 8) - insets.top;
    RECT work = TheDisplay().WorkArea();
    if (owner != nullptr && !(t.style & DS_ABSALIGN)) {
        WithWindow(owner, [&](WindowTable& table, Window& o) {
            RECT screen = table.ScreenRectOf(o);
            RECT frame = FrameInsets(o.style);
            left += screen.left + frame.left;
            top += screen.top + frame.top;
        });
    }
    if (t.style & DS_CENTER) {
        left = (work.left + work.right - width) / 2;
        top = (work.top + work.bottom - height) / 2;
    }
    if ((t.style & (WS_CHILD | WS_POPUP)) != WS_CHILD) {
        if (left + width > work.right) left = work.right - width;
        if (left < work.left) left = work.left;
        if (top + height > work.bottom) top = work.bottom - height;
        if (top < work.top) top = work.top;
    }
    return RECT{left, top, left + width, top + height};
}

// The styles a control made from a template gets: always a child, never a
// pop-up; WS_BORDER is drawn as the 3-D client edge; it sends its parent no
// WM_PARENTNOTIFY.
void ControlStyles(const DialogItemTemplate& item, DWORD* style, DWORD* exStyle) {
    *style = (item.style | WS_CHILD) & ~WS_POPUP;
    *exStyle = item.exStyle | WS_EX_NOPARENTNOTIFY;
    if (*style & WS_BORDER) {
        *style &= ~WS_BORDER;
        *exStyle |= WS_EX_CLIENTEDGE;
    }
}

// Creates the dialog and its controls, sends WM_SETFONT and WM_INITDIALOG and
// sets the focus; the modal loop shows it. On failure nothing is left.
DWORD CreateDialogFromTemplate(const DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param, HWND* made) {
    SIZE units = t.hasFont ? BaseUnitsFor(t.typeface, t.pointSize) : kSystemBaseUnits;
    HFONT font = t.hasFont ? FontFor(t.typeface, t.pointSize) : nullptr;
    RECT rect = DialogWindowRect(t, units, owner);
    LPCWSTR cls = t.windowClass.Empty() ? WC_DIALOG : ClassArgument(t.windowClass, false);
    const WindowClass* windowClass = FindClass(cls);
    if (windowClass == nullptr) return ERROR_CANNOT_FIND_WND_CLASS;
    HWND dialog =
        CreateWindowExW(t.exStyle, cls, t.caption.c_str(), t.style & ~WS_VISIBLE, rect.left, rect.top,
                        rect.right - rect.left, rect.bottom - rect.top, owner, nullptr, nullptr, nullptr);
    if (dialog == nullptr) return GetLastError();
    bool alive = WithWindow(dialog, false, [&](WindowTable&, Window& window) {
        if (!window.dialog) window.dialog = std::make_unique<DialogState>();
        window.dialog->proc = proc;
        window.dialog->baseUnits = units;
        window.dialog->font = font;
        return true;
    });
    if (!alive) return ERROR_INVALID_WINDOW_HANDLE;
    if (font != nullptr) SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

    for (const DialogItemTemplate& item : t.items) {
        LPCWSTR itemClass = ClassArgument(item.windowClass, true);
        HWND control = nullptr;
        DWORD error = ERROR_CANNOT_FIND_WND_CLASS;
        if (itemClass != nullptr) {
            LPCWSTR title = item.title.ordinal != 0 ? u"" : item.title.name.c_str();
            DWORD style = 0, exStyle = 0;
            ControlStyles(item, &style, &exStyle);
            control = CreateWindowExW(exStyle, itemClass, title, style, Scale(item.x, units.cx, 4),
                                      Scale(item.y, units.cy, 8), Scale(item.cx, units.cx, 4),
                                      Scale(item.cy, units.cy, 8), dialog,
                                      reinterpret_cast<HMENU>(static_cast<uintptr_t>(item.id & 0xFFFF)),
                                      nullptr, const_cast<BYTE*>(item.data));
            if (control == nullptr) error = GetLastError();
        }
        if (control == nullptr) {
            DestroyWindow(dialog);
            return error;
        }
        if (font != nullptr) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }

    HWND first = FirstFocus(dialog);
    LRESULT focusDefault = SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
    bool ended = true;
    alive = WithWindow(dialog, false, [&](WindowTable&, Window& window) {
        ended = window.dialog && window.dialog->ended;
        return true;
    });
    if (!alive) return ERROR_INVALID_WINDOW_HANDLE;
    // WM_INITDIALOG may have changed the controls: the first one is found again.
    if (!ended && focusDefault)
        if (HWND focus = FirstFocus(dialog)) SetFocus(focus);
    *made = dialog;
    return ERROR_SUCCESS;
}

bool Ended(HWND dialog) {
    return WithWindow(dialog, true, [&](WindowTable&, Window& window) {
        return window.destroying || !window.dialog || window.dialog->ended;
    });
}

// Runs the dialog's modal loop; true when WM_QUIT ended it (the quit message is
// posted again for the caller's loop). The dialog shows when its queue first
// runs empty, after whatever was posted during WM_INITDIALOG; a loop that ends
// before that never shows it.
bool RunModal(HWND dialog) {
    auto queue = ThreadQueue::Current();
    Display& display = TheDisplay();
    int inputFd = display.InputFd();
    TheWindows().With([&](WindowTable& table) {
        table.modalStack.push_back(dialog);
        Touch();
    });
    bool visible = false;
    bool quit = false;
    uint64_t shown = Generation() - 1;
    while (!Ended(dialog)) {
        queue->Drain();
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                queue->PostQuit(static_cast<int>(msg.wParam));
                quit = true;
                break;
            }
            if (!IsDialogMessageW(dialog, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            continue;
        }
        if (Ended(dialog)) break;
        if (!visible) {
            visible = true;
            ShowWindow(dialog, SW_SHOWNORMAL);
            continue;  // WM_SHOWWINDOW's handler may have posted or ended the dialog
        }
        uint64_t now = Generation();
        if (now != shown) {
            shown = now;
            display.Update();
        }
        if (!display.WaitWithQueue(queue->Fd()) && queue->Wait(inputFd)) display.HandleInput();
    }
    TheWindows().With([&](WindowTable& table) {
        auto& stack = table.modalStack;
        stack.erase(std::remove(stack.begin(), stack.end(), dialog), stack.end());
        Touch();
    });
    return quit;
}

// The modal run of DialogBoxIndirectParamW: *result is the dialog's EndDialog value.
DWORD RunDialog(LPCDLGTEMPLATEW dialogTemplate, HWND parent, DLGPROC proc, LPARAM param, INT_PTR* result) {
    if (dialogTemplate == nullptr) return ERROR_INVALID_PARAMETER;
    HWND owner = nullptr;
    if (parent != nullptr) {
        owner = TheWindows().With([&](WindowTable& table) { return table.TopLevelOf(parent); });
        if (owner == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
    }
    DialogTemplate parsed;
    if (!ParseDialogTemplate(dialogTemplate, TemplateExtent(dialogTemplate), &parsed))
        return ERROR_INVALID_DATA;
    HWND dialog = nullptr;
    if (DWORD error = CreateDialogFromTemplate(parsed, owner, proc, param, &dialog)) return error;
    bool disabledOwner = owner != nullptr && IsWindowEnabled(owner);
    if (disabledOwner) EnableWindow(owner, FALSE);
    bool quit = RunModal(dialog);
    // A run that WM_QUIT ended before any EndDialog gives IDOK.
    *result = WithWindow(dialog, 0, [&](WindowTable&, Window& window) -> INT_PTR {
        if (!window.dialog) return 0;
        return window.dialog->ended ? window.dialog->result : quit ? IDOK : 0;
    });
    if (disabledOwner && IsWindow(owner)) EnableWindow(owner, TRUE);
    if (IsWindow(dialog)) DestroyWindow(dialog);
    return ERROR_SUCCESS;
}

}  // namespace
}  // namespace ce::user

using namespace ce::user;

extern "C" INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate,
                                                  HWND hWndParent, DLGPROC lpDialogFunc, LPARAM dwInitParam) {
    (void)hInstance;
    return ce::api::Enter(
        "DialogBoxIndirectParamW", INT_PTR(-1),
        [&](INT_PTR& result) {
            // A modal run contains the dialog's whole life, so it is traced on entry too
            // (that line's result is 0), before the calls made inside it.
            auto traced = CE_ARGS(Hex(hDialogTemplate), Hex(hWndParent), Hex(dwInitParam));
            ce::api::Trace("DialogBoxIndirectParamW", 0, false, ERROR_SUCCESS, traced);
            return RunDialog(hDialogTemplate, hWndParent, lpDialogFunc, dwInitParam, &result);
        },
        CE_ARGS(Hex(hDialogTemplate), Hex(hWndParent), Hex(dwInitParam)));
}

extern "C" BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult) {
    std::shared_ptr<ThreadQueue> queue;
    return ce::api::Enter(
        "EndDialog", FALSE,
        [&](BOOL& result) -> DWORD {
            queue =
                WithWindow(hDlg, nullptr, [&](WindowTable&, Window& window) -> std::shared_ptr<ThreadQueue> {
                    if (!window.dialog) return nullptr;
                    window.dialog->ended = true;
                    window.dialog->result = nResult;
                    return window.queue;
                });
            if (!queue) return ERROR_INVALID_WINDOW_HANDLE;
            queue->Wake();
            result = TRUE;
            return ERROR_SUCCESS;
        },
        CE_ARGS(Hex(hDlg), Dec(nResult)));
}

extern "C" LONG WINAPI GetDialogBaseUnits(void) {
    // The width is in the low word and the height in the high word: 8 and 16 give 0x00100008.
    return ce::api::Infallible(
        "GetDialogBaseUnits", [] { return LONG(MAKELONG(kSystemBaseUnits.cx, kSystemBaseUnits.cy)); },
        CE_ARGS());
}

extern "C" BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT lpRect) {
    return ce::api::Enter(
        "MapDialogRect", FALSE,
        [&](BOOL& result) -> DWORD {
            return WithWindow(hDlg, [&](WindowTable&, Window& window) -> DWORD {
                if (!window.dialog) return ERROR_INVALID_WINDOW_HANDLE;
                if (lpRect == nullptr) return ERROR_INVALID_PARAMETER;
                SIZE u = window.dialog->baseUnits;
                *lpRect = RECT{Scale(lpRect->left, u.cx, 4), Scale(lpRect->top, u.cy, 8),
                               Scale(lpRect->right, u.cx, 4), Scale(lpRect->bottom, u.cy, 8)};
                result = TRUE;
                return ERROR_SUCCESS;
            });
        },
        CE_ARGS(Hex(hDlg)));
}
