// Pixel rectangles to terminal cells: the rounding of edges, where windows land
// (centred as the window manager placed them, moved in and clipped when the
// terminal is too small) and where a line of text goes in its control.
#include "display/CellLayout.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ce::display {
namespace {

::testing::AssertionResult SameCells(const CellRect& expected, const CellRect& actual) {
    if (expected == actual) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "expected {" << expected.left << "," << expected.top << "," << expected.right << ","
           << expected.bottom << "} got {" << actual.left << "," << actual.top << "," << actual.right << ","
           << actual.bottom << "}";
}

// A cell is 6 pixels wide and 12 high, so 80x24 gives 480x288. The key line takes the bottom row,
// leaving 23 rows or 276 pixels. With a single row the work area keeps that row instead of
// shrinking to zero height.
TEST(CellLayout, ScreenIsTheTerminalInPixelsAndTheKeyLineIsOutsideTheWorkArea) {
    SIZE screen = ScreenPixels(80, 24);
    EXPECT_EQ(480, screen.cx);
    EXPECT_EQ(288, screen.cy);
    RECT work = WorkAreaPixels(80, 24);
    EXPECT_EQ(0, work.left);
    EXPECT_EQ(0, work.top);
    EXPECT_EQ(480, work.right);
    EXPECT_EQ(276, work.bottom);
    // A one-row terminal has no room for the key line.
    EXPECT_EQ(12, WorkAreaPixels(10, 1).bottom);
}

TEST(CellLayout, EdgesGoToTheNearestCellBoundary) {
    struct Case {
        RECT px;
        CellRect cells;
    } cases[] = {
        {{0, 0, 6, 12}, {0, 0, 1, 1}},          {{2, 5, 8, 17}, {0, 0, 1, 1}},  // less than half a cell: down
        {{3, 6, 9, 18}, {1, 1, 2, 2}},                                          // exactly half: up
        {{158, 89, 322, 187}, {26, 7, 54, 16}},                                 // a dialog centred on 80x24
        {{-9, -18, 3, 6}, {-1, -1, 1, 1}},  // left of and above the screen
        {{10, 10, 11, 11}, {2, 1, 2, 1}},   // thinner than a cell: empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "px " << c.px.left << "," << c.px.top << "," << c.px.right << "," << c.px.bottom);
        EXPECT_TRUE(SameCells(c.cells, PixelsToCells(c.px)));
    }
}

TEST(CellLayout, CentredWindowsStayCentredAndKeepTheirProportions) {
    struct Case {
        int cols, rows;  // terminal
        LONG cx, cy;     // window in pixels
    } cases[] = {
        {80, 24, 164, 98},  {80, 24, 158, 73},  {81, 25, 164, 98}, {100, 40, 301, 155},
        {120, 50, 164, 98}, {40, 20, 200, 120}, {33, 11, 165, 97},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cols << "x" << c.rows << " window " << c.cx << "x" << c.cy);
        // Centred in the work area the way the dialog centres itself.
        RECT work = WorkAreaPixels(c.cols, c.rows);
        LONG left = (work.left + work.right) / 2 - c.cx / 2;
        LONG top = (work.top + work.bottom) / 2 - c.cy / 2;
        WindowPlacement placed =
            PlaceWindow(RECT{left, top, left + c.cx, top + c.cy}, c.cols, WorkRows(c.rows));
        EXPECT_EQ(0, placed.dx);
        EXPECT_EQ(0, placed.dy);
        const CellRect& box = placed.box;
        EXPECT_LE(std::abs(box.left - (c.cols - box.right)), 1);
        EXPECT_LE(std::abs(box.top - (WorkRows(c.rows) - box.bottom)), 1);
        EXPECT_LE(std::abs(box.Width() * kCellWidth - c.cx), kCellWidth);
        EXPECT_LE(std::abs(box.Height() * kCellHeight - c.cy), kCellHeight);
    }
}

// The shift is counted in cells and comes before clipping. The box {26,7,54,16} on 40 columns and
// 11 rows moves by 40 - 54 = -14 and 11 - 16 = -5. On 20x5 it cannot fit, so its top left goes to
// 0,0, a shift of -26 and -7, and the far edges are cut at 20 and 5.
TEST(CellLayout, WindowsATerminalWouldCutOffAreMovedInThenClipped) {
    struct Case {
        const char* what;
        RECT px;
        int cols, workRows;
        CellRect box;
        int dx, dy;
    } cases[] = {
        {"fits: stays", {156, 84, 324, 192}, 80, 23, {26, 7, 54, 16}, 0, 0},
        {"terminal shrank: moved left and up", {156, 84, 324, 192}, 40, 11, {12, 2, 40, 11}, -14, -5},
        {"larger than the terminal: top left kept", {156, 84, 324, 192}, 20, 5, {0, 0, 20, 5}, -26, -7},
        {"left of the screen: moved right", {-12, 12, 60, 60}, 80, 23, {0, 1, 12, 5}, 2, 0},
        {"terminal one column wide: nothing", {0, 0, 60, 60}, 1, 23, {0, 0, 0, 0}, 0, 0},
        {"window thinner than a box: nothing", {0, 0, 6, 60}, 80, 23, {0, 0, 0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowPlacement placed = PlaceWindow(c.px, c.cols, c.workRows);
        EXPECT_TRUE(SameCells(c.box, placed.box));
        // With an empty box nothing is drawn, so the shift is left unchecked and the zeros in
        // those rows are only fillers.
        if (c.box.Width() == 0) continue;
        EXPECT_EQ(c.dx, placed.dx);
        EXPECT_EQ(c.dy, placed.dy);
    }
}

// A child is rounded to cells on its own and then takes its window's shift: columns 34 to 46 less
// 14 give 20 to 32, rows 13 to 15 less 5 give 8 to 10. Interior takes one cell off each side for
// the border, so a box two columns wide has nothing left inside.
TEST(CellLayout, ChildrenMoveWithTheirWindow) {
    WindowPlacement moved = PlaceWindow(RECT{156, 84, 324, 192}, 40, 11);
    CellRect button = PlaceChild(moved, RECT{204, 156, 276, 180});  // cells 34..46 x 13..15
    EXPECT_TRUE(SameCells(CellRect{20, 8, 32, 10}, button));
    EXPECT_TRUE(SameCells(CellRect{13, 3, 39, 10}, Interior(moved.box)));
    EXPECT_TRUE(SameCells(CellRect{}, Interior(CellRect{0, 0, 2, 5})));
}

TEST(CellLayout, TextIsAlignedInItsControlAndKeptInsideTheBox) {
    const CellRect inside{27, 8, 53, 15};
    struct Case {
        const char* what;
        CellRect area;
        int row, textCols;
        Align align;
        CellRect clip;
        int col, cols;
    } cases[] = {
        {"centred, even room", {31, 10, 49, 11}, 10, 16, Align::Center, inside, 32, 16},
        {"centred, odd room", {31, 10, 49, 11}, 10, 17, Align::Center, inside, 31, 17},
        {"left", {31, 10, 49, 11}, 10, 5, Align::Left, inside, 31, 5},
        {"right", {31, 10, 49, 11}, 10, 5, Align::Right, inside, 44, 5},
        {"wider than its control: spreads both ways",
         {34, 13, 43, 14},
         13,
         11,
         Align::Center,
         inside,
         33,
         11},
        {"control without width", {40, 13, 40, 14}, 13, 4, Align::Center, inside, 38, 4},
        {"would pass the border: moved in", {45, 10, 52, 11}, 10, 12, Align::Left, inside, 41, 12},
        {"right aligned past the left border", {27, 10, 30, 11}, 10, 8, Align::Right, inside, 27, 8},
        {"wider than the box: cut at its end", {31, 10, 49, 11}, 10, 40, Align::Center, inside, 27, 26},
        {"row below the box", {31, 15, 49, 16}, 15, 5, Align::Left, inside, 27, 0},
        {"row above the box", {31, 7, 49, 8}, 7, 5, Align::Left, inside, 27, 0},
        {"no room at all", {31, 10, 49, 11}, 10, 5, Align::Left, CellRect{}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextSpan span = PlaceText(c.area, c.row, c.textCols, c.align, c.clip);
        EXPECT_EQ(c.cols, span.cols);
        if (c.cols > 0) {
            EXPECT_EQ(c.row, span.row);
            EXPECT_EQ(c.col, span.col);
        }
    }
}

// A button's label goes on the middle row, and with an even height on the upper of the two: rows 4
// to 6 give 4, rows 4 to 7 give 5. An area without height still answers its top row.
TEST(CellLayout, StaticTextOnItsTopRowButtonLabelOnItsMiddleRow) {
    struct Case {
        CellRect area;
        bool centred;
        int row;
    } cases[] = {
        {{0, 4, 10, 5}, false, 4}, {{0, 4, 10, 7}, false, 4}, {{0, 4, 10, 4}, true, 4},
        {{0, 4, 10, 5}, true, 4},  {{0, 4, 10, 6}, true, 4},  {{0, 4, 10, 7}, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "rows " << c.area.top << ".." << c.area.bottom
                                          << (c.centred ? " button" : " static"));
        EXPECT_EQ(c.row, TextRow(c.area, c.centred));
    }
}

}  // namespace
}  // namespace ce::display
