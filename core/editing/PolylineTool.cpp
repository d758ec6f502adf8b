#include <algorithm>
#include <climits>

#include "editing/ShapeTool.h"

namespace {

using TVertices = std::vector<std::pair<std::int32_t, std::int32_t>>;

// A figure of straight pieces: each click adds a vertex, joined to the one before by the line
// tool's rule and pen. The figure so far shows as marks; Enter or a double click finishes it
// as one edit (the polygon closes back to its first vertex and takes the fill style), Escape
// drops it and Backspace takes back its last vertex.
class TPolylineTool : public TPictureTool {
  public:
    explicit TPolylineTool(bool closed) : closed_(closed) {}
    TDragMode Drag() const override { return DragVertex; }
    void Press(TToolContext& c, int x, int y) const override {
        TPictureTool::Press(c, x, y);
        if (c.Editor.Vertices.empty())
            c.Editor.Vertices.emplace_back(x, y);
        Move(c, x, y);
    }
    void Release(TToolContext& c, int x, int y) const override {
        TVertices& v = c.Editor.Vertices;
        if (v.empty())
            return;
        if (v.back() != std::pair<std::int32_t, std::int32_t>{x, y})
            v.emplace_back(x, y);
        Show(c);
    }
    void Cancel(TToolContext& c) const override {
        c.Editor.Vertices.clear();
        TPictureTool::Cancel(c);
    }
    // The figure so far with a piece to the pointer.
    void Draw(TToolContext& c, int x, int y) const override {
        TVertices v = c.Editor.Vertices;
        v.emplace_back(x, y);
        Figure(c, v, false);
    }
    bool Key(TToolContext& c, TToolKey key) const override {
        TVertices& v = c.Editor.Vertices;
        if (v.empty())
            return false;
        switch (key) {
        case TToolKey::Enter:
        case TToolKey::CtrlEnter:
            Finish(c);
            break;
        case TToolKey::Escape:
            Cancel(c);
            c.Editor.DragMode = DragIdle;
            break;
        case TToolKey::Backspace:
            v.pop_back();
            Show(c);
            break;
        }
        return true;
    }
    void Finish(TToolContext& c) const override {
        if (c.Editor.Vertices.empty())
            return;
        Restore(c.Working, c.Editor.BackupBitmap);
        Figure(c, c.Editor.Vertices, closed_);
        c.Editor.Vertices.clear();
        c.Editor.DragMode = DragIdle;
        CommitEdit(c.Working, c.Editor);
    }

  private:
    void Show(TToolContext& c) const {
        Restore(c.Working, c.Editor.BackupBitmap);
        if (!c.Editor.Vertices.empty())
            Figure(c, c.Editor.Vertices, false);
    }
    // The pieces through the vertices; closed, the piece back to the first vertex and the
    // inside as the fill style says.
    void Figure(TToolContext& c, const TVertices& v, bool closed) const {
        const EditorState& e = c.Editor;
        TCanvas& canvas = c.Working.Canvas();
        const bool fills = closed && v.size() > 2;
        FigureSetup(canvas, e, fills);
        auto outline = [&](TCanvas& target, int dx, int dy) {
            target.MoveTo(v[0].first + dx, v[0].second + dy);
            if (v.size() == 1)
                target.LineTo(v[0].first + dx, v[0].second + dy);
            for (std::size_t i = 1; i < v.size(); ++i)
                target.LineTo(v[i].first + dx, v[i].second + dy);
            if (closed && v.size() > 2)
                target.LineTo(v[0].first + dx, v[0].second + dy);
        };
        if (fills && e.FillStyle != FillOutline) {
            TRect box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
            for (auto [x, y] : v)
                box = TRect{std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x),
                            std::max(box.Bottom, y)};
            FillEnclosed(c.Working, canvas.Pen, e.FillColor, box, outline);
        }
        outline(canvas, 0, 0);
    }

    bool closed_;
};

} // namespace

const TPictureTool& PolylineTool() {
    static const TPolylineTool tool(false);
    return tool;
}

const TPictureTool& PolygonTool() {
    static const TPolylineTool tool(true);
    return tool;
}
