/*
 * Converts pixel rectangles to cells and fits the results to the terminal. PixelsToCells rounds
 * every edge by itself; PlaceWindow then works out one shift for the window, which PlaceChild
 * applies to the controls so that they keep their place in the moved frame. PlaceText and TextRow
 * work on cells alone.
 */
#include "display/CellLayout.h"

#include <algorithm>

namespace ce::display {
namespace {

// Division rounding toward minus infinity: windows may lie left of or above the screen.
int FloorDiv(long value, int divisor) {
    long q = value / divisor;
    // C++ division truncates toward zero: -7 / 6 gives -1 with a remainder, lowered here to -2.
    if (value % divisor != 0 && value < 0) --q;
    return static_cast<int>(q);
}

// With 6-pixel cells, pixel 8 gives 11 / 6 = 1 and pixel 9 gives 12 / 6 = 2.
int NearestBoundary(LONG px, int cell) { return FloorDiv(static_cast<long>(px) + cell / 2, cell); }

}  // namespace

int WorkRows(int rows) { return rows >= 2 ? rows - 1 : rows; }

SIZE ScreenPixels(int cols, int rows) {
    return SIZE{static_cast<LONG>(cols) * kCellWidth, static_cast<LONG>(rows) * kCellHeight};
}

RECT WorkAreaPixels(int cols, int rows) {
    return RECT{0, 0, static_cast<LONG>(cols) * kCellWidth, static_cast<LONG>(WorkRows(rows)) * kCellHeight};
}

CellRect PixelsToCells(const RECT& px) {
    return CellRect{NearestBoundary(px.left, kCellWidth), NearestBoundary(px.top, kCellHeight),
                    NearestBoundary(px.right, kCellWidth), NearestBoundary(px.bottom, kCellHeight)};
}

WindowPlacement PlaceWindow(const RECT& windowPx, int cols, int workRows) {
    CellRect cells = PixelsToCells(windowPx);
    WindowPlacement placement;
    if (cells.right > cols) placement.dx = cols - cells.right;
    // Must follow the right-edge step, which it overrides. On 80 columns, cells 70 to 90 get dx
    // -10; cells 0 to 100 get -20, then 0 here, and the box is clipped at 80.
    if (cells.left + placement.dx < 0) placement.dx = -cells.left;
    if (cells.bottom > workRows) placement.dy = workRows - cells.bottom;
    if (cells.top + placement.dy < 0) placement.dy = -cells.top;

    CellRect& box = placement.box;
    box.left = std::max(0, cells.left + placement.dx);
    box.top = std::max(0, cells.top + placement.dy);
    box.right = std::min(cols, cells.right + placement.dx);
    box.bottom = std::min(workRows, cells.bottom + placement.dy);
    if (box.Width() < 2 || box.Height() < 2) box = CellRect{};
    return placement;
}

CellRect PlaceChild(const WindowPlacement& window, const RECT& childPx) {
    CellRect cells = PixelsToCells(childPx);
    return CellRect{cells.left + window.dx, cells.top + window.dy, cells.right + window.dx,
                    cells.bottom + window.dy};
}

CellRect Interior(const CellRect& box) {
    if (box.Width() <= 2 || box.Height() <= 2) return CellRect{};
    return CellRect{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
}

TextSpan PlaceText(const CellRect& area, int row, int textCols, Align align, const CellRect& clip) {
    TextSpan span{row, clip.left, 0};
    if (textCols <= 0 || clip.Width() <= 0 || row < clip.top || row >= clip.bottom) return span;
    int start = area.left;
    if (align == Align::Right) start = area.right - textCols;
    // A 7-cell text in a 4-cell area starts 2 cells left of it and ends 1 past it.
    if (align == Align::Center) start = area.left + FloorDiv(area.Width() - textCols, 2);
    if (start + textCols > clip.right) start = clip.right - textCols;
    // Comes last, so that a text wider than clip starts at its left edge and loses its end.
    if (start < clip.left) start = clip.left;
    span.col = start;
    span.cols = std::min(textCols, clip.right - start);
    return span;
}

int TextRow(const CellRect& area, bool centred) {
    if (!centred || area.Height() <= 1) return area.top;
    // Height 2 gives the area's top row, height 3 the one below it.
    return area.top + (area.Height() - 1) / 2;
}

}  // namespace ce::display
