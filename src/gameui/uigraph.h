#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "ui/uiwidget.h"

// Line graphs of 32-bit samples, addressed by a 1-based index. Each graph keeps at most the
// widget's capacity of samples and is scaled to its own minimum and maximum inside the padding
// rectangle; three value labels run down the left side, a title across the top, and while the
// pointer is over the widget each graph shows an info box for the sample under it.
//
// Scripts change the graphs on the logic task; drawSelf rebuilds the points only when marked,
// and the line actions it adds to the pool carry copies of what they draw.
class UIGraph : public UIWidget
{
public:
    struct Graph
    {
        std::vector<Point> points;
        std::deque<int32_t> samples;
        // The top and bottom ends of the vertical line at the hovered sample.
        std::pair<Point, Point> infoLine;
        // The info box where the hover update placed it, before the boxes were kept apart.
        Rect placedInfoBox;
        Rect infoTextRect;
        Rect infoBox;
        Rect legendSquare{0, 0, 10, 10};
        Rect pointMarker{0, 0, 5, 5};
        Rect markerFrame{0, 0, 7, 7};
        std::string infoString;
        std::string infoText = "Value: ";
        Color infoLineColor = Color::white;
        Color textBackground = Color(0, 0, 0, 100);
        Color lineColor = Color::white;
        int32_t lineWidth = 1;
        int32_t hoveredIndex = -1;
        bool visible = true;
    };

    // The index of the new graph.
    uint64_t createGraph();
    uint64_t getGraphsCount() const { return m_graphs.size(); }
    // Every graph goes, not only the samples.
    void clear();
    // With `filter`, runs of small values (2 or less after a small value) are thinned: ten in a
    // row are dropped, the eleventh kept.
    void addValue(uint64_t index, int32_t value, bool filter = false);
    // A negative capacity is refused with a warning. Graphs are cut at their next addValue.
    void setCapacity(int32_t capacity);
    uint64_t getCapacity() const { return m_capacity; }
    void setTitle(const std::string& title) { m_title = title; }
    void setShowLabels(bool show) { m_showLabels = show; }
    void setShowInfo(bool show) { m_showInfo = show; }
    void setLineWidth(uint64_t index, int32_t width);
    void setLineColor(uint64_t index, const Color& color);
    void setInfoText(uint64_t index, const std::string& text);
    void setInfoLineColor(uint64_t index, const Color& color);
    void setTextBackground(uint64_t index, const Color& color);
    void setGraphVisible(uint64_t index, bool visible);

    const std::vector<Graph>& getGraphs() const { return m_graphs; }
    const std::string& getTopLabel() const { return m_topLabel; }
    const std::string& getMiddleLabel() const { return m_middleLabel; }
    const std::string& getBottomLabel() const { return m_bottomLabel; }
    bool needsRecompute() const { return m_needsRecompute; }

    // 999, 1K, 1.5K, -2.5K, 2KK, 123KK.
    static std::string formatValue(int32_t value);

    void drawSelf(DrawPoolType drawPane) override;
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override;
    void onLayoutUpdate() override;
    void onVisibilityChange(bool visible) override;

    // Rebuilds the points and labels when marked and the rectangle is valid; run by drawSelf.
    void recompute();
    // Places the info box of the sample under pointer x; true when it changed.
    bool updateHover(Graph& graph, int32_t pointerX);
    // Keeps the info boxes of different graphs apart vertically.
    void separateInfoBoxes();

private:
    // The graph of a 1-based index, or null after the warning of `method`.
    Graph* findGraph(uint64_t index, const char* method);
    void drawLabel(const std::string& text, const Point& anchor) const;

    std::string m_bottomLabel;
    std::string m_topLabel;
    std::string m_middleLabel;
    std::string m_title;
    bool m_showLabels = true;
    bool m_showInfo = true;
    bool m_needsRecompute = false;
    uint64_t m_capacity = 100;
    // Small values dropped in a row, for the whole widget.
    uint64_t m_smallValueRun = 0;
    std::vector<Graph> m_graphs;
};

using UIGraphPtr = std::shared_ptr<UIGraph>;
