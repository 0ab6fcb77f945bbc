// Where the terminal display draws windows: the window manager's pixel
// rectangles mapped to character cells. Pure arithmetic, no curses.
//
// One cell stands for kCellWidth x kCellHeight pixels. 6 pixels is the average
// character of the dialog font (8-point MS Sans Serif), so a control's text
// takes about as many cells as it takes characters; 12 pixels keeps the 1:2
// shape of a terminal cell, so a dialog keeps its proportions on screen. A
// terminal of C x R cells is a screen of 6C x 12R pixels; its last row is the
// key line, outside the work area, like a handheld's taskbar.
#pragma once

#include <windows.h>

namespace ce::display {

constexpr int kCellWidth = 6;
constexpr int kCellHeight = 12;

// A rectangle of cells; right and bottom are exclusive, like RECT.
struct CellRect {
    int left = 0, top = 0, right = 0, bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Contains(int col, int row) const { return col >= left && col < right && row >= top && row < bottom; }
    bool operator==(const CellRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// Rows above the key line (all rows of a one-row terminal).
int WorkRows(int rows);
// The screen and its work area in pixels, as GetSystemMetrics and
// SPI_GETWORKAREA report them for a terminal of cols x rows.
SIZE ScreenPixels(int cols, int rows);
RECT WorkAreaPixels(int cols, int rows);

// The cells a pixel rectangle covers: each edge moves to the nearest cell
// boundary (halves round up), so rectangles that share an edge in pixels share
// it in cells, and a window centred in pixels is centred in cells to one cell.
CellRect PixelsToCells(const RECT& px);

// A top-level window on a terminal whose windows may use cols x workRows cells.
struct WindowPlacement {
    CellRect box;  // the frame as drawn: moved into view, then clipped to it
    int dx = 0;    // the move, applied to the window's children too
    int dy = 0;
};

// Windows keep the pixel positions the window manager gave them; a window that
// a smaller terminal would cut off is moved left/up until it fits, and one
// larger than the terminal is pinned at the top left and clipped, so its caption
// and first lines stay visible. A box narrower or lower than 2 cells is empty.
WindowPlacement PlaceWindow(const RECT& windowPx, int cols, int workRows);

// A child control's cells, moved with its window (not clipped).
CellRect PlaceChild(const WindowPlacement& window, const RECT& childPx);

// The inside of a box (without its border); may be empty.
CellRect Interior(const CellRect& box);

enum class Align { Left, Center, Right };

// One line of text: `cols` visible cells from `col` on `row`; cols 0 when none
// are visible.
struct TextSpan {
    int row = 0;
    int col = 0;
    int cols = 0;
};

// A text `textCols` cells wide, aligned in `area` on `row`. A text wider than its
// control spreads out of it (as the alignment says) rather than being cut, but
// stays inside `clip` (the box's interior): it is moved in, and only a text
// wider than `clip` is cut, at its end.
TextSpan PlaceText(const CellRect& area, int row, int textCols, Align align, const CellRect& clip);

// The row a control's single line of text goes on: the top row for a static
// text, the middle row (upper of two) for a push button.
int TextRow(const CellRect& area, bool centred);

}  // namespace ce::display
