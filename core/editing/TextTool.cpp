#include "bitmap/TextRender.h"
#include "editing/Tools.h"

namespace {

// A click opens a text box at its point; what is typed shows at once in the pen colour and the
// chosen font, framed, with a caret after the last character. Enter starts a new line,
// Backspace takes back the last character, Escape closes the box and leaves the picture as it
// was. Ctrl+Enter, a click outside the box or choosing another tool puts the text into the
// picture as one edit.
class TTextTool : public TPictureTool {
  public:
    TDragMode Drag() const override { return DragClick; }
    void Press(TToolContext& c, int x, int y) const override {
        TPictureTool::Press(c, x, y);
        EditorState& e = c.Editor;
        if (e.TextOpen) {
            const TRect b = Box(e);
            if (x < b.Left || x >= b.Right || y < b.Top || y >= b.Bottom)
                Finish(c);
            return;
        }
        e.TextOpen = true;
        e.TextX = x;
        e.TextY = y;
        e.TextLines = {std::string()};
        Show(c);
    }
    void Move(TToolContext&, int, int) const override {}
    void Release(TToolContext&, int, int) const override {}
    void Cancel(TToolContext&) const override {}
    void Draw(TToolContext&, int, int) const override {}
    bool TakesText(const EditorState& e) const override { return e.TextOpen; }
    bool Type(TToolContext& c, const std::string& text) const override {
        if (!c.Editor.TextOpen)
            return false;
        c.Editor.TextLines.back() += text;
        Show(c);
        return true;
    }
    bool Key(TToolContext& c, TToolKey key) const override {
        EditorState& e = c.Editor;
        if (!e.TextOpen)
            return false;
        switch (key) {
        case TToolKey::Enter:
            e.TextLines.emplace_back();
            break;
        case TToolKey::Backspace: {
            std::string& line = e.TextLines.back();
            if (line.empty()) {
                if (e.TextLines.size() > 1)
                    e.TextLines.pop_back();
                break;
            }
            // The last character, with the continuation bytes of its UTF-8 form.
            while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80)
                line.pop_back();
            if (!line.empty())
                line.pop_back();
            break;
        }
        case TToolKey::Escape:
            e.TextOpen = false;
            e.TextLines.clear();
            Restore(c.Working, e.BackupBitmap);
            return true;
        case TToolKey::CtrlEnter:
            Finish(c);
            return true;
        }
        Show(c);
        return true;
    }
    void Finish(TToolContext& c) const override {
        EditorState& e = c.Editor;
        if (!e.TextOpen)
            return;
        Restore(c.Working, e.BackupBitmap);
        DrawText(c.Working, e.TextX, e.TextY, e.TextLines, e.TextStyle, e.PenColor);
        e.TextOpen = false;
        e.TextLines.clear();
        CommitEdit(c.Working, e);
    }

  private:
    // The text's box with a little room around it, where a click goes on typing.
    static TRect Box(const EditorState& e) {
        const TRect b = TextBounds(e.TextStyle, e.TextLines, e.TextX, e.TextY);
        return TRect{b.Left - 3, b.Top - 3, std::max(b.Right, b.Left + 8) + 3, b.Bottom + 3};
    }
    static void Show(TToolContext& c) {
        const EditorState& e = c.Editor;
        Restore(c.Working, e.BackupBitmap);
        DrawText(c.Working, e.TextX, e.TextY, e.TextLines, e.TextStyle, e.PenColor);
        TCanvas& canvas = c.Working.Canvas();
        canvas.Pen.Mode = pmBlack;
        canvas.Pen.Width = 1;
        canvas.Pen.Style = psDot;
        canvas.Brush.Style = bsClear;
        const TRect box = Box(e);
        canvas.Rectangle(box.Left, box.Top, box.Right, box.Bottom);
        // The caret after the last line's last character.
        const TRect last =
            TextBounds(e.TextStyle, {e.TextLines.back()}, e.TextX,
                       e.TextY + (TextBounds(e.TextStyle, e.TextLines, 0, 0).Height() -
                                  TextBounds(e.TextStyle, {""}, 0, 0).Height()));
        canvas.Pen.Style = psSolid;
        canvas.MoveTo(last.Right + 1, last.Top);
        canvas.LineTo(last.Right + 1, last.Bottom - 1);
    }
};

} // namespace

const TPictureTool& TextTool() {
    static const TTextTool tool;
    return tool;
}
