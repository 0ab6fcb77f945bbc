// Dialog templates: both formats, dialog units to pixels, and damaged templates.
#include <windows.h>

#include <gtest/gtest.h>

#include "Templates.h"
#include "user/DlgTemplate.h"
#include "user/Input.h"

#include <cstring>
#include <functional>

using usertest::Build;
using usertest::DialogLayout;
using usertest::MainDialog;
using usertest::TemplateBlock;

namespace {

// Takes the layout by value, so the caller's own copy keeps its format.
DialogLayout Extended(DialogLayout layout) {
    layout.extended = true;
    return layout;
}

// Build writes the same layout in each format, so sharing the expectations shows that the parser
// hides the different field order and id width.
TEST(DlgTemplate, BothFormatsReadTheSame) {
    for (bool extended : {false, true}) {
        DialogLayout layout = MainDialog();
        layout.extended = extended;
        layout.items[1].creationData = {1, 2, 3, 4};
        std::vector<BYTE> bytes = Build(layout);
        ce::user::DialogTemplate t;
        ASSERT_TRUE(ce::user::ParseDialogTemplate(bytes.data(), bytes.size(), &t)) << extended;
        EXPECT_EQ(extended, t.extended);
        EXPECT_EQ(0x00CA0040u, t.style);
        EXPECT_EQ(0u, t.exStyle);
        EXPECT_EQ(105, t.cx);
        EXPECT_EQ(45, t.cy);
        EXPECT_TRUE(t.menu.Empty());
        EXPECT_TRUE(t.windowClass.Empty());
        EXPECT_EQ(u"Tarnvale", t.caption);
        EXPECT_TRUE(t.hasFont);
        EXPECT_EQ(8, t.pointSize);
        EXPECT_EQ(u"MS Sans Serif", t.typeface);
        ASSERT_EQ(2u, t.items.size());
        EXPECT_EQ(0x0080, t.items[0].windowClass.ordinal);
        EXPECT_EQ(1002u, t.items[0].id);
        EXPECT_EQ(u"Disable", t.items[0].title.name);
        EXPECT_EQ(0x50010001u, t.items[0].style);
        EXPECT_EQ(28, t.items[0].x);
        EXPECT_EQ(14, t.items[0].cy);
        EXPECT_EQ(0x0082, t.items[1].windowClass.ordinal);
        EXPECT_EQ(u"WiFi is enabled.  ", t.items[1].title.name);
        // The size counts the four data bytes without the size word in front of them.
        ASSERT_EQ(4, t.items[1].dataSize);
        EXPECT_EQ(0, std::memcmp(t.items[1].data, "\1\2\3\4", 4));
        // The data pointer leads into the caller's buffer, not to a copy, so bytes has to outlive
        // t.
        EXPECT_TRUE(t.items[1].data > bytes.data() && t.items[1].data + 4 <= bytes.data() + bytes.size());
    }
}

// Set by EndAtOnce, so a non-null value shows that WM_INITDIALOG arrived. It keeps its value after
// the dialog ends; tests that check it clear it first.
HWND g_dialog;
// Optional hook run during WM_INITDIALOG. The lambdas stored here capture test locals by
// reference, so it must not be called once those locals are gone.
std::function<void(HWND)> g_onInit;

// The hook runs before EndDialog, while the dialog and its controls can still be measured. The 1
// given to EndDialog becomes the result of DialogBoxIndirectParamW, which sets a completed dialog
// apart from the -1 of a refused template.
INT_PTR CALLBACK EndAtOnce(HWND hwnd, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG) return FALSE;
    g_dialog = hwnd;
    if (g_onInit) g_onInit(hwnd);
    EndDialog(hwnd, 1);
    return TRUE;
}

// Subtracts the dialog's frame and caption from screen coordinates, so it suits a captioned dialog
// without a menu bar. With a 3 pixel frame, a 20 pixel caption and the dialog at 0,0, a button at
// screen 45,62 comes out as 42,39.
RECT ClientRectOf(HWND control, HWND dialog) {
    RECT c, d;
    GetWindowRect(control, &c);
    GetWindowRect(dialog, &d);
    LONG left = d.left + GetSystemMetrics(SM_CXDLGFRAME);
    LONG top = d.top + GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION);
    return RECT{c.left - left, c.top - top, c.right - left, c.bottom - top};
}

// "MS Sans Serif" 8 pt has base units of 6 x 13: x * 6 / 4, y * 13 / 8, rounded.
TEST(DlgTemplate, DialogUnitsBecomePixelsByTheTemplatesFont) {
    for (bool extended : {false, true}) {
        std::vector<ce::user::WindowInfo> windows;
        // The first pair maps to the base units themselves, the second pair is the dialog's own
        // size in dialog units.
        RECT mapped{4, 8, 105, 45};
        RECT dialog{}, button{}, status{};
        g_onInit = [&](HWND h) {
            // Taken inside the hook because the windows are gone once DialogBoxIndirectParamW
            // returns.
            windows = ce::user::SnapshotWindows();
            MapDialogRect(h, &mapped);
            GetWindowRect(h, &dialog);
            button = ClientRectOf(GetDlgItem(h, 1002), h);
            status = ClientRectOf(GetDlgItem(h, 1000), h);
        };
        TemplateBlock block(extended ? Extended(MainDialog()) : MainDialog());
        ASSERT_EQ(1, DialogBoxIndirectParamW(nullptr, block.get(), nullptr, EndAtOnce, 0));
        EXPECT_EQ(6, mapped.left);
        EXPECT_EQ(13, mapped.top);
        // 105 * 6 / 4 = 157.5 rounds up to 158, while 45 * 13 / 8 = 73.125 rounds down to 73.
        EXPECT_EQ(158, mapped.right);
        EXPECT_EQ(73, mapped.bottom);
        // The template's size is the client area; frame and caption come on top, giving 164 x 99.
        EXPECT_EQ(158 + 2 * 3, dialog.right - dialog.left);
        EXPECT_EQ(73 + 2 * 3 + 20, dialog.bottom - dialog.top);
        EXPECT_EQ(0, dialog.left) << "kept inside the work area";
        EXPECT_EQ(0, dialog.top);
        EXPECT_EQ(42, button.left);
        EXPECT_EQ(39, button.top);
        EXPECT_EQ(75, button.right - button.left);
        EXPECT_EQ(23, button.bottom - button.top);
        EXPECT_EQ(24, status.left);
        EXPECT_EQ(11, status.top);
        EXPECT_EQ(110, status.right - status.left);
        EXPECT_EQ(13, status.bottom - status.top);
        ASSERT_EQ(3u, windows.size());
        EXPECT_EQ("dialog", windows[0].className);
        EXPECT_EQ(u"Tarnvale", windows[0].text);
        EXPECT_FALSE(windows[0].visible) << "shown only after WM_INITDIALOG";
        EXPECT_EQ("button", windows[1].className);
        EXPECT_EQ(1002, windows[1].id);
        EXPECT_TRUE(windows[1].isDefault);
        EXPECT_EQ(u"Disable", windows[1].text);
        EXPECT_EQ("static", windows[2].className);
        EXPECT_EQ(u"WiFi is enabled.  ", windows[2].text);
        EXPECT_EQ(SS_CENTER, windows[2].style & 0x3) << "the alignment stays in the style";
        g_onInit = nullptr;
    }
}

// Clearing DS_SETFONT also makes Build leave out the font fields, so style and data still agree.
// With units of 8 x 16, 4 * 8 / 4 = 8 and 8 * 16 / 8 = 16.
TEST(DlgTemplate, WithoutAFontTheSystemBaseUnitsApply) {
    EXPECT_EQ(MAKELONG(8, 16), GetDialogBaseUnits());
    DialogLayout layout = MainDialog();
    layout.style &= ~DS_SETFONT;
    RECT mapped{4, 8, 0, 0};
    g_onInit = [&](HWND h) { MapDialogRect(h, &mapped); };
    TemplateBlock block(layout);
    ASSERT_EQ(1, DialogBoxIndirectParamW(nullptr, block.get(), nullptr, EndAtOnce, 0));
    EXPECT_EQ(8, mapped.left);
    EXPECT_EQ(16, mapped.top);
    g_onInit = nullptr;
}

TEST(DlgTemplate, AnUnregisteredTemplateIsReadWithinItsOwnLength) {
    std::vector<BYTE> bytes = Build(MainDialog());
    g_dialog = nullptr;
    EXPECT_EQ(1, DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), nullptr,
                                         EndAtOnce, 0));
    EXPECT_NE(nullptr, g_dialog);
}

// A refusal must leave no trace: the preset error value proves that the call set its own error, a
// null g_dialog that WM_INITDIALOG was never sent, and the empty snapshot that no half-built
// window stayed behind.
void ExpectRefused(const std::vector<BYTE>& bytes, const std::string& what) {
    TemplateBlock block(bytes);
    g_dialog = nullptr;
    SetLastError(0xdeadbeef);
    EXPECT_EQ(-1, DialogBoxIndirectParamW(nullptr, block.get(), nullptr, EndAtOnce, 0)) << what;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_DATA), GetLastError()) << what;
    EXPECT_EQ(nullptr, g_dialog) << what;
    EXPECT_TRUE(ce::user::SnapshotWindows().empty()) << what;
}

TEST(DlgTemplate, EveryTruncationIsRefused) {
    for (bool extended : {false, true}) {
        DialogLayout layout = extended ? Extended(MainDialog()) : MainDialog();
        layout.items[0].creationData = {9, 9};
        std::vector<BYTE> bytes = Build(layout);
        for (size_t length = 1; length < bytes.size(); ++length)
            ExpectRefused(std::vector<BYTE>(bytes.begin(), bytes.begin() + length),
                          (extended ? "extended, " : "standard, ") + std::to_string(length) + " of " +
                              std::to_string(bytes.size()) + " bytes");
    }
}

// Offsets into the standard main template: header 18 bytes, menu 2, class 2,
// caption 18, point size 2, face 28: the first item starts at 72 (aligned).
TEST(DlgTemplate, DamagedTemplatesAreRefused) {
    static const struct {
        const char* what;
        bool extended;
        std::function<void(std::vector<BYTE>&)> damage;
    } kCases[] = {
        {"extended template of version 2", true, [](std::vector<BYTE>& b) { b[0] = 2; }},
        {"more items than the data holds", false, [](std::vector<BYTE>& b) { b[8] = 3; }},
        {"65535 items", false, [](std::vector<BYTE>& b) { b[8] = b[9] = 0xFF; }},
        {"class ordinal 0", false, [](std::vector<BYTE>& b) { b[72 + 18 + 2] = b[72 + 18 + 3] = 0; }},
        {"creation data past the end", false,
         [](std::vector<BYTE>& b) {
             b[b.size() - 2] = 0x40;  // the last item's data size
         }},
        {"a menu name that never ends", false,
         [](std::vector<BYTE>& b) {
             b.resize(20);
             b[18] = 'M';
             b[19] = 0;
         }},
    };
    for (const auto& c : kCases) {
        std::vector<BYTE> bytes = Build(c.extended ? Extended(MainDialog()) : MainDialog());
        if (!c.extended) {
            ASSERT_EQ(0x0080, bytes[72 + 18 + 2] | bytes[72 + 18 + 3] << 8) << "layout as described";
        }
        c.damage(bytes);
        ExpectRefused(bytes, c.what);
    }
}

}  // namespace
