// System metrics, the work area, and the fonts of dialog templates.
#include "base/Api.h"
#include "user/Display.h"
#include "user/WindowManager.h"

using ce::trace::Dec;
using ce::trace::Hex;

namespace ce::user {
namespace {

struct Font {
    std::u16string face;
    int points;
};

struct FontTable {
    std::mutex mutex;
    std::vector<std::unique_ptr<Font>> fonts;
};

FontTable& TheFonts() {
    static FontTable* table = new FontTable;
    return *table;
}

}  // namespace

// Every face is measured like "MS Sans Serif": at 8 points an average character
// is 6 x 13 pixels, as on classic Windows; other sizes scale linearly.
SIZE BaseUnitsFor(const std::u16string& face, int points) {
    (void)face;
    LONG x = (6 * points + 4) / 8, y = (13 * points + 4) / 8;
    return SIZE{x > 0 ? x : 1, y > 0 ? y : 1};
}

// A font is only a name and a size here; its handle lives as long as the process.
HFONT FontFor(const std::u16string& face, int points) {
    FontTable& table = TheFonts();
    std::lock_guard<std::mutex> lock(table.mutex);
    for (auto& font : table.fonts)
        if (font->face == face && font->points == points) return reinterpret_cast<HFONT>(font.get());
    table.fonts.push_back(std::make_unique<Font>(Font{face, points}));
    return reinterpret_cast<HFONT>(table.fonts.back().get());
}

int FontPoints(HFONT font) { return font != nullptr ? reinterpret_cast<const Font*>(font)->points : 0; }

}  // namespace ce::user

namespace {

int SystemMetric(int nIndex) {
    int value = 0;
    switch (nIndex) {
    case SM_CXSCREEN: value = static_cast<int>(ce::TheDisplay().ScreenSize().cx); break;
    case SM_CYSCREEN: value = static_cast<int>(ce::TheDisplay().ScreenSize().cy); break;
    case SM_CYCAPTION: value = ce::user::kCaptionHeight; break;
    case SM_CXBORDER:
    case SM_CYBORDER: value = ce::user::kBorder; break;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: value = ce::user::kDialogFrame; break;
    case SM_CXICON:
    case SM_CYICON: value = 32; break;
    case SM_CXSMICON:
    case SM_CYSMICON: value = 16; break;
    default: break;
    }
    return value;
}

}  // namespace

extern "C" int WINAPI GetSystemMetrics(int nIndex) {
    return ce::api::Infallible(
        "GetSystemMetrics", [&] { return SystemMetric(nIndex); }, CE_ARGS(Dec(nIndex)));
}

extern "C" BOOL WINAPI SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni) {
    (void)uiParam;
    (void)fWinIni;
    return ce::api::Enter(
        "SystemParametersInfoW", FALSE,
        [&](BOOL& result) -> DWORD {
            if (uiAction != SPI_GETWORKAREA || pvParam == nullptr) return ERROR_INVALID_PARAMETER;
            *static_cast<RECT*>(pvParam) = ce::TheDisplay().WorkArea();
            result = TRUE;
            return ERROR_SUCCESS;
        },
        CE_ARGS(Dec(uiAction), Hex(pvParam)));
}
