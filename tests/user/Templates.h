// Dialog templates built in memory for the window manager's tests.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace usertest {

struct ItemSpec {
    WORD classOrdinal;  // 0x0080 button, 0x0082 static; 0: className
    std::u16string className;
    std::u16string text;
    DWORD id;
    DWORD style;
    short x, y, cx, cy;
    DWORD exStyle = 0;
    std::vector<BYTE> creationData;
};

struct DialogLayout {
    bool extended = false;
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::u16string caption;
    WORD points = 8;  // used with DS_SETFONT
    std::u16string face = u"MS Sans Serif";
    std::vector<ItemSpec> items;
};

// The program's main dialog: template 129 as its resource script gives it.
DialogLayout MainDialog();

// The bytes as the resource compiler lays them out (DWORD-aligned items).
std::vector<BYTE> Build(const DialogLayout& layout);

// A template in memory whose extent the window manager knows while it lives.
class TemplateBlock {
public:
    explicit TemplateBlock(std::vector<BYTE> bytes);
    explicit TemplateBlock(const DialogLayout& layout) : TemplateBlock(Build(layout)) {}
    ~TemplateBlock();
    TemplateBlock(const TemplateBlock&) = delete;
    TemplateBlock& operator=(const TemplateBlock&) = delete;

    LPCDLGTEMPLATEW get() const { return reinterpret_cast<LPCDLGTEMPLATEW>(m_bytes.data()); }
    size_t size() const { return m_bytes.size(); }

private:
    std::vector<BYTE> m_bytes;
};

}  // namespace usertest
