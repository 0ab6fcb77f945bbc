/*
 * Turns a dialog description into the bytes of a Win32 dialog template, in the standard or the
 * extended format, for tests to parse, open or damage. MainDialog supplies the sample layout,
 * Build serializes a layout through Writer, and TemplateBlock owns the finished bytes and keeps
 * their length registered while it lives. Several tests rely on the exact offsets and sizes that
 * come out.
 */
#include "Templates.h"

#include "user/DlgTemplate.h"

namespace usertest {
namespace {

struct Writer {
    std::vector<BYTE> out;
    // Low byte first: 0x0080 becomes 80 00.
    void Word(WORD v) {
        out.push_back(static_cast<BYTE>(v));
        out.push_back(static_cast<BYTE>(v >> 8));
    }
    void Dword(DWORD v) {
        Word(static_cast<WORD>(v));
        Word(static_cast<WORD>(v >> 16));
    }
    void Str(const std::u16string& s) {
        for (char16_t c : s) Word(c);
        Word(0);
    }
    // Pads relative to the start of the buffer, for example from 70 to 72.
    void Align() {
        while (out.size() % 4) out.push_back(0);
    }
};

}  // namespace

DialogLayout MainDialog() {
    DialogLayout layout;
    layout.style = 0x00CA0040;
    layout.cx = 105;
    layout.cy = 45;
    layout.caption = u"Tarnvale";
    layout.items = {
        {0x0080, u"", u"Disable", 1002, 0x50010001, 28, 24, 50, 14, 0, {}},
        {0x0082, u"", u"WiFi is enabled.  ", 1000, 0x50020001, 16, 7, 73, 8, 0, {}},
    };
    return layout;
}

std::vector<BYTE> Build(const DialogLayout& layout) {
    Writer w;
    if (layout.extended) {
        w.Word(1);
        w.Word(0xFFFF);
        w.Dword(0);  // help id
        w.Dword(layout.exStyle);
        w.Dword(layout.style);
    } else {
        w.Dword(layout.style);
        w.Dword(layout.exStyle);
    }
    w.Word(static_cast<WORD>(layout.items.size()));
    for (short v : {layout.x, layout.y, layout.cx, layout.cy}) w.Word(static_cast<WORD>(v));
    w.Word(0);  // no menu
    w.Word(0);  // the dialog class
    w.Str(layout.caption);
    // Without DS_SETFONT the whole font block is left out, point size included.
    if (layout.style & DS_SETFONT) {
        w.Word(layout.points);
        if (layout.extended) {
            w.Word(400);
            w.out.push_back(0);  // italic
            w.out.push_back(1);  // charset
        }
        w.Str(layout.face);
    }
    for (const ItemSpec& item : layout.items) {
        w.Align();
        if (layout.extended) {
            w.Dword(0);  // help id
            w.Dword(item.exStyle);
            w.Dword(item.style);
        } else {
            w.Dword(item.style);
            w.Dword(item.exStyle);
        }
        for (short v : {item.x, item.y, item.cx, item.cy}) w.Word(static_cast<WORD>(v));
        if (layout.extended)
            w.Dword(item.id);
        else
            w.Word(static_cast<WORD>(item.id));
        // Ordinal 0 selects the class name, so a template holding ordinal 0 can only be made by
        // patching the bytes.
        if (item.classOrdinal != 0) {
            w.Word(0xFFFF);
            w.Word(item.classOrdinal);
        } else {
            w.Str(item.className);
        }
        w.Str(item.text);
        w.Word(static_cast<WORD>(item.creationData.size()));
        w.out.insert(w.out.end(), item.creationData.begin(), item.creationData.end());
    }
    return w.out;
}

TemplateBlock::TemplateBlock(std::vector<BYTE> bytes) : m_bytes(std::move(bytes)) {
    // Registers the buffer of m_bytes, since the parameter has been moved from. The buffer must
    // not be reallocated afterwards, because the destructor unregisters by the same address.
    ce::user::RegisterDataExtent(m_bytes.data(), m_bytes.size());
}

TemplateBlock::~TemplateBlock() { ce::user::UnregisterDataExtent(m_bytes.data()); }

}  // namespace usertest
