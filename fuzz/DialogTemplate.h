// A small dialog template built in memory, like the program's own: a status text
// (1000) and a default push button (1002).
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace fuzz {

inline std::vector<uint8_t> StatusDialogTemplate() {
    std::vector<uint8_t> b;
    auto word = [&](unsigned v) {
        b.push_back(v & 0xFF);
        b.push_back((v >> 8) & 0xFF);
    };
    auto dword = [&](uint32_t v) {
        word(v & 0xFFFF);
        word(v >> 16);
    };
    auto text = [&](const char* s) {
        for (; *s; ++s) word(static_cast<unsigned char>(*s));
        word(0);
    };
    auto align = [&] {
        while (b.size() % 4) b.push_back(0);
    };
    dword(WS_POPUP | WS_CAPTION | DS_MODALFRAME);
    dword(0);
    word(2);
    for (int v : {10, 10, 120, 60}) word(v);
    word(0);  // no menu
    word(0);  // the dialog class
    text("Fuzz");
    const struct {
        uint32_t style;
        int x, y, cx, cy, id;
        unsigned cls;
        const char* title;
    } items[] = {
        {WS_CHILD | WS_VISIBLE, 10, 10, 100, 10, 1000, 0x82, "WiFi is enabled."},
        {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 35, 30, 50, 14, 1002, 0x80, "Disable"},
    };
    for (const auto& item : items) {
        align();
        dword(item.style);
        dword(0);
        for (int v : {item.x, item.y, item.cx, item.cy}) word(v);
        word(item.id);
        word(0xFFFF);
        word(item.cls);
        text(item.title);
        word(0);  // no creation data
    }
    return b;
}

}  // namespace fuzz
