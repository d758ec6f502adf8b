// The text tool's rendering and the tool itself: antialiased on colour pictures, aliased in the
// palette's entry on palette pictures, inside the text's box; typed text shows as marks and
// goes into the picture as one edit.
#include <gtest/gtest.h>

#include <set>

#include "bitmap/PixelConversion.h"
#include "bitmap/TextRender.h"
#include "editing/EditorState.h"
#include "editing/Tools.h"
#include "support/FormsFixture.h"

namespace {

// Every byte of every row, padding included, becomes 0xFF, so the pixels read back as opaque white
// in all three formats. On pf8bit that is index 255, which is white only because the grey palette
// is set first.
void White(TBitmap& b, int w, int h, TPixelFormat pf) {
    b.Allocate(w, h, pf);
    if (pf == pf8bit)
        b.SetPalette(GreyPalette());
    for (int y = 0; y < h; ++y)
        std::fill_n(b.ScanLine(y), b.Stride(), std::uint8_t(0xFF));
}

TEST(TextRender, AntialiasedOnColourAliasedOnPaletteAndInsideItsBox) {
    const TTextStyle style{"Sans Serif", 20};
    const std::vector<std::string> lines{"Aw", "gj"};
    // The bounds are asked for at the same origin, (10, 8), that DrawText gets below, so box and
    // ink share coordinates. Two lines of size 20 must give a height above 2 * 20 - 4 = 36.
    const TRect box = TextBounds(style, lines, 10, 8);
    EXPECT_GT(box.Width(), 10);
    EXPECT_GT(box.Height(), 2 * 20 - 4);
    for (TPixelFormat pf : {pf8bit, pf24bit, pf32bit}) {
        TBitmap b;
        White(b, 90, 70, pf);
        DrawText(b, 10, 8, lines, style, 0x000000);
        std::set<TPaletteEntry> colours;
        int changed = 0;
        // -1 stands for no ink at all, so a picture left blank fails the row check below.
        int lastRowWithInk = -1;
        for (int y = 0; y < 70; ++y)
            for (int x = 0; x < 90; ++x) {
                const TPaletteEntry c = b.PixelColor(x, y);
                // White leaves 0xFFFFFFFF behind in each format, so a pixel that reads anything
                // else counts as ink.
                if (c == 0xFFFFFFFFu)
                    continue;
                ++changed;
                colours.insert(c);
                lastRowWithInk = std::max(lastRowWithInk, y);
                // Glyphs may overhang the box by 2 pixels at the left, top and right and by 4 at
                // the bottom.
                EXPECT_TRUE(x >= box.Left - 2 && x < box.Right + 2 && y >= box.Top - 2 &&
                            y < box.Bottom + 4)
                    << "ink outside the box at " << x << "," << y;
            }
        EXPECT_GT(changed, 40) << int(pf);
        EXPECT_GT(lastRowWithInk, box.Top + box.Height() / 2) << "the second line is drawn";
        if (pf == pf8bit)
            EXPECT_EQ(colours, (std::set<TPaletteEntry>{0xFF000000u})) << "aliased, one entry";
        else
            EXPECT_GT(colours.size(), 3u) << "antialiased edges";
    }
    // On a transparent picture the glyphs lay their coverage over it.
    TBitmap clear;
    // White is not used here because it sets alpha to 255. The counts below measure glyph coverage
    // only while fresh pixels have alpha 0.
    clear.Allocate(90, 70, pf32bit);
    DrawText(clear, 10, 8, lines, style, 0x0000FF);
    int opaque = 0, partial = 0;
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 90; ++x) {
            const int a = int(clear.PixelColor(x, y) >> 24);
            // Each comparison adds 0 or 1: alpha 255 counts as fully covered, 1 to 254 as an edge,
            // and 0 as neither.
            opaque += a == 255;
            partial += a > 0 && a < 255;
        }
    EXPECT_GT(opaque, 10);
    EXPECT_GT(partial, 10);
}

struct TextPicture {
    TBitmap working;
    EditorState editor;
    // Built from the two members above, so it has to stay declared after them.
    TToolContext context{working, editor};
    TextPicture() {
        White(working, 120, 80, pf24bit);
        // Makes the backup equal to the white picture, so later differences come from the tool.
        // The history is not passed in, and the tests rely on it starting empty.
        Commit(working, editor.BackupBitmap);
        editor.Tool = ToolText;
        editor.PenColor = 0x0000FF;
    }
    void Click(int x, int y) {
        ToolPress(context, x, y);
        ToolRelease(context, x, y);
    }
};

TEST(TextTool, TypedLinesShowAsMarksAndGoInAsOneEdit) {
    TextPicture p;
    p.Click(10, 10);
    EXPECT_TRUE(ToolTakesText(p.editor));
    ToolType(p.context, "Hé");
    ToolType(p.context, "x");
    ToolKey(p.context, TToolKey::Backspace); // takes back the x
    ToolKey(p.context, TToolKey::Enter);
    ToolType(p.context, "yo");
    EXPECT_FALSE(SameBitmap(p.working, p.editor.BackupBitmap)) << "the text shows";
    EXPECT_FALSE(p.editor.History.CanUndo()) << "but is no edit yet";
    EXPECT_TRUE(ToolKey(p.context, TToolKey::CtrlEnter));
    EXPECT_FALSE(ToolTakesText(p.editor));
    TBitmap oracle;
    White(oracle, 120, 80, pf24bit);
    // The oracle draws both lines in one call from the clicked point, in the editor's own style,
    // so the x that was taken back must leave no trace.
    DrawText(oracle, 10, 10, {"Hé", "yo"}, p.editor.TextStyle, 0x0000FF);
    EXPECT_TRUE(SameBitmap(p.working, oracle));
    EXPECT_TRUE(SameBitmap(p.editor.BackupBitmap, oracle));
    ASSERT_TRUE(UndoEdit(p.working, p.editor));
    // A single undo empties the history, which shows that all the typing went in as one step.
    EXPECT_FALSE(p.editor.History.CanUndo());
}

TEST(TextTool, EscapeCancelsAndAClickOutsideCommits) {
    TextPicture p;
    p.Click(10, 10);
    ToolType(p.context, "gone");
    EXPECT_TRUE(ToolKey(p.context, TToolKey::Escape));
    EXPECT_TRUE(SameBitmap(p.working, p.editor.BackupBitmap));
    EXPECT_FALSE(p.editor.History.CanUndo());
    p.Click(10, 10);
    ToolType(p.context, "kept");
    p.Click(14, 14); // inside the box: typing goes on
    EXPECT_TRUE(ToolTakesText(p.editor));
    // This point lies outside the box of "kept", so the click commits the text. It starts no new
    // text either, as the next check shows.
    p.Click(100, 70);
    EXPECT_FALSE(ToolTakesText(p.editor));
    TBitmap oracle;
    White(oracle, 120, 80, pf24bit);
    DrawText(oracle, 10, 10, {"kept"}, p.editor.TextStyle, 0x0000FF);
    EXPECT_TRUE(SameBitmap(p.working, oracle));
    EXPECT_TRUE(p.editor.History.CanUndo());
}

} // namespace
