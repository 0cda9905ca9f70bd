/*
 * Keeps one deque of samples per graph and turns them into screen points only when a mark is set,
 * then draws the lines, labels and hover details in the foreground pane. Scripts reach the graphs
 * through 1-based indices: addValue and the setters find the graph, change it and mark it.
 * drawSelf runs recompute, which rebuilds points and labels from the padding rectangle. It then
 * queues each line as a pool action holding copies of the points. While hovered it calls
 * updateHover for each visible graph and, when any hovered index moved, separateInfoBoxes to push
 * the boxes apart before drawing markers and boxes.
 */
#include "gameui/uigraph.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "core/logger.h"
#include "graphics/bitmapfont.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/painter.h"
#include "ui/uimanager.h"

namespace {

// Backgrounds whose alpha fraction is at or below this are not drawn.
constexpr float MIN_VISIBLE_OPACITY = 0.003f;
const Color TEXT_COLOR(192, 192, 192, 255);
// Samples of at most this value count as small for the filter of addValue.
constexpr int32_t SMALL_VALUE = 2;
// Small values dropped in a row before one is kept.
constexpr uint64_t SMALL_RUN = 10;

// Shared by every line action: they all run on the thread that draws the pools.
std::vector<float>& lineVertices()
{
    static std::vector<float> vertices;
    return vertices;
}

// A width of 0 or less, which a script may set, draws nothing: OpenGL refuses such lines.
void drawPolyline(const std::vector<Point>& points, const Color& color, int width)
{
    if (!g_painter || points.empty() || width <= 0)
        return;
    std::vector<float>& vertices = lineVertices();
    // The buffer only grows and is otherwise reused; each call rewrites the first points.size()
    // pairs, and the count passed to drawLine matches them.
    if (vertices.size() < points.size() * 2)
        vertices.resize(points.size() * 2);
    for (size_t i = 0; i < points.size(); ++i) {
        vertices[i * 2] = static_cast<float>(points[i].x);
        vertices[i * 2 + 1] = static_cast<float>(points[i].y);
    }
    g_painter->setColor(color);
    g_painter->drawLine(vertices.data(), static_cast<int>(points.size()), width);
}

Size measure(const BitmapFontPtr& font, const std::string& text)
{
    Size size(0, 0);
    if (!font)
        return size;
    std::vector<Point> positions;
    // Only the total size is wanted and the glyph positions are thrown away; a null font gives 0 ×
    // 0.
    font->calculateGlyphsPositions(text, Fw::AlignTopLeft, positions, &size);
    return size;
}

bool overlap(const Rect& a, const Rect& b)
{
    // Rectangles that share an edge coordinate count as overlapping.
    return a.right() >= b.left() && a.left() <= b.right() && a.bottom() >= b.top() && a.top() <= b.bottom();
}

// Moves a rectangle vertically to a new top, keeping its size.
void moveTop(Rect& rect, int top)
{
    rect = Rect::fromEdges(rect.left(), top, rect.right(), top + rect.bottom() - rect.top());
}

// Centres the rectangle vertically in the box, keeping its size.
void centreIn(Rect& rect, const Rect& box)
{
    moveTop(rect, box.top() + (box.bottom() - box.top()) / 2 - (rect.bottom() - rect.top()) / 2);
}

} // namespace

std::string UIGraph::formatValue(int32_t value)
{
    const char* sign = value < 0 ? "-" : "";
    // The magnitude is taken in unsigned arithmetic, so INT32_MIN becomes 2147483648 instead of
    // overflowing on negation.
    const uint32_t m = value < 0 ? 0U - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    if (m < 1000)
        return fmt::format("{}{}", sign, m);
    if (m < 1000000) {
        const float f = static_cast<float>(m) / 1000.f;
        // Whole thousands print without a decimal: 2000 gives "2K", 1500 gives "1.5K".
        if (f == std::trunc(f))
            return fmt::format("{}{}K", sign, static_cast<int64_t>(f));
        return fmt::format("{}{:.1f}K", sign, f);
    }
    const float f = static_cast<float>(m) / 1000000.f;
    // From 100 million up the fraction is dropped: 123456789 gives "123KK", while 1500000 gives
    // "1.5KK".
    if (f >= 100.f || f == std::trunc(f))
        return fmt::format("{}{}KK", sign, static_cast<int64_t>(f));
    return fmt::format("{}{:.1f}KK", sign, f);
}

uint64_t UIGraph::createGraph()
{
    m_graphs.emplace_back();
    // Indices are 1-based, so the new size is the index of the graph just added; the first call
    // returns 1.
    return m_graphs.size();
}

void UIGraph::clear()
{
    m_graphs.clear();
    // With no graphs, the next recompute resets the labels to their defaults and stops.
    m_needsRecompute = true;
}

UIGraph::Graph* UIGraph::findGraph(uint64_t index, const char* method)
{
    // Unsigned wrap turns index 0 into the largest value, so 0 fails the same single comparison as
    // any index past the end.
    if (index - 1 < m_graphs.size())
        return &m_graphs[index - 1];
    g_logger.warning("[UIGraph::{} ({})] Graph of index {} out of bounds.", method, getId(), index);
    return nullptr;
}

void UIGraph::addValue(uint64_t index, int32_t value, bool filter)
{
    // Same 1-based check as findGraph, with a longer warning that shows scripts how to create a
    // graph first.
    if (index - 1 >= m_graphs.size()) {
        g_logger.warning("[UIGraph::addValue ({})] Graph of index {} out of bounds. Use:\n"
                         "    if graph:getGraphsCount() == 0 then\n"
                         "        graph:createGraph()\n"
                         "        graph:setLineWidth(1, 1)\n"
                         "        graph:setLineColor(1, \"#FF0000\")\n"
                         "    end\n"
                         "    graph:addValue(1,value)",
                         getId(), index);
        return;
    }
    Graph& graph = m_graphs[index - 1];
    // The run counter is widget-wide, so small values fed to different graphs add to one run.
    // Example: after a sample of 1, ten more values of 2 or less are dropped (run 1 to 10); the
    // eleventh brings the run to 11, falls through, resets it and is stored.
    if (filter && !graph.samples.empty() && graph.samples.back() <= SMALL_VALUE && value <= SMALL_VALUE) {
        ++m_smallValueRun;
        if (m_smallValueRun <= SMALL_RUN)
            return;
    }
    // Any filtered value that gets this far resets the run, small or not; unfiltered calls leave
    // the run alone.
    if (filter)
        m_smallValueRun = 0;
    graph.samples.push_back(value);
    // The oldest samples go first; a capacity of 0 leaves the graph empty right after the push.
    while (graph.samples.size() > m_capacity)
        graph.samples.pop_front();
    m_needsRecompute = true;
}

void UIGraph::setCapacity(int32_t capacity)
{
    // Widened with its sign, a negative capacity would keep every sample for ever.
    if (capacity < 0) {
        g_logger.warning("[UIGraph::setCapacity ({})] Capacity {} out of range.", getId(), capacity);
        return;
    }
    m_capacity = static_cast<uint64_t>(capacity);
    m_needsRecompute = true;
}

void UIGraph::setLineWidth(uint64_t index, int32_t width)
{
    if (Graph* graph = findGraph(index, "setLineWidth")) {
        graph->lineWidth = width;
        m_needsRecompute = true;
    }
}

void UIGraph::setLineColor(uint64_t index, const Color& color)
{
    if (Graph* graph = findGraph(index, "setLineColor"))
        graph->lineColor = color;
}

void UIGraph::setInfoText(uint64_t index, const std::string& text)
{
    if (Graph* graph = findGraph(index, "setInfoText"))
        graph->infoText = text;
}

void UIGraph::setInfoLineColor(uint64_t index, const Color& color)
{
    if (Graph* graph = findGraph(index, "setInfoLineColor"))
        graph->infoLineColor = color;
}

void UIGraph::setTextBackground(uint64_t index, const Color& color)
{
    if (Graph* graph = findGraph(index, "setTextBackground"))
        graph->textBackground = color;
}

void UIGraph::setGraphVisible(uint64_t index, bool visible)
{
    if (Graph* graph = findGraph(index, "setGraphVisible"))
        graph->visible = visible;
}

void UIGraph::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    UIWidget::onGeometryChange(oldRect, newRect);
    m_needsRecompute = true;
}

void UIGraph::onLayoutUpdate()
{
    UIWidget::onLayoutUpdate();
    m_needsRecompute = true;
}

void UIGraph::onVisibilityChange(bool visible)
{
    UIWidget::onVisibilityChange(visible);
    m_needsRecompute = visible;
}

void UIGraph::recompute()
{
    // An invalid rectangle leaves the mark set, so the rebuild happens at the first draw with a
    // usable rectangle.
    if (!m_needsRecompute || !getRect().isValid())
        return;
    m_needsRecompute = false;
    // These defaults stand when there are no graphs or none has samples.
    m_bottomLabel = "0";
    m_topLabel = "1";
    m_middleLabel = "0.5";
    if (m_graphs.empty())
        return;

    const Rect area = getPaddingRect();
    const float left = static_cast<float>(area.left());
    const float top = static_cast<float>(area.top());
    // Width and height count both edge pixels.
    const float width = static_cast<float>(area.right() - area.left() + 1);
    const float height = static_cast<float>(area.bottom() - area.top() + 1);
    for (Graph& graph : m_graphs) {
        // A graph without samples keeps its previous points.
        if (graph.samples.empty())
            continue;
        graph.points.clear();
        const auto [lowest, highest] = std::minmax_element(graph.samples.begin(), graph.samples.end());
        const int64_t min = *lowest;
        // A flat graph gets range 1, so every sample maps to the bottom instead of dividing by
        // zero.
        const int64_t range = *highest - min == 0 ? 1 : *highest - min;
        // Samples spread from left to left + width: width 100 with 5 samples gives step 25 and x
        // at 0, 25, 50, 75 and 100 from the left; a single sample sits at the left edge.
        const float step = width / static_cast<float>(std::max<size_t>(graph.samples.size() - 1, 1));
        for (size_t i = 0; i < graph.samples.size(); ++i) {
            const float x = left + static_cast<float>(i) * step;
            // The minimum maps to top + height and the maximum to top, so larger values rise; each
            // graph is scaled to its own range.
            const float y =
                top + height - static_cast<float>(graph.samples[i] - min) / static_cast<float>(range) * height;
            graph.points.emplace_back(static_cast<int>(x), static_cast<int>(y));
        }
        // Each graph overwrites these, so the bottom and top labels show the range of the last
        // graph that has samples.
        m_bottomLabel = formatValue(*lowest);
        m_topLabel = formatValue(*highest);
    }
    // The middle label is the mean of the first graph's samples, cast to an integer after float
    // division.
    if (const std::deque<int32_t>& first = m_graphs.front().samples; !first.empty()) {
        float sum = 0.f;
        for (const int32_t sample : first)
            sum += static_cast<float>(sample);
        m_middleLabel = formatValue(static_cast<int32_t>(sum / static_cast<float>(first.size())));
    }
}

bool UIGraph::updateHover(Graph& graph, int32_t pointerX)
{
    const size_t n = graph.samples.size();
    if (n == 0)
        return false;
    const Rect area = getPaddingRect();
    const int left = area.left();
    const float width = static_cast<float>(area.right() - area.left() + 1);
    const float height = static_cast<float>(area.bottom() - area.top() + 1);
    const float step = width / static_cast<float>(std::max<size_t>(n - 1, 1));
    // Adding 0.5 rounds to the nearest sample: with step 25, a pointer 40 px right of left gives
    // 1.6 + 0.5 = 2.1, index 2. The float clamp keeps the cast in range before the integer clamp
    // into 0 to n-1.
    const float under = static_cast<float>(pointerX - left) / step + 0.5f;
    const int32_t index = std::clamp(static_cast<int32_t>(std::clamp(under, -1.f, static_cast<float>(n))), 0,
                                     static_cast<int32_t>(n - 1));
    // An unchanged index returns false and leaves every rectangle where separateInfoBoxes last
    // moved it.
    if (index == graph.hoveredIndex)
        return false;
    graph.hoveredIndex = index;

    const float v = static_cast<float>(index) * step + static_cast<float>(left);
    const int x = static_cast<int>(v);
    graph.infoLine = {Point(x, area.top()), Point(x, area.bottom())};
    const int32_t sample = graph.samples[static_cast<size_t>(index)];
    graph.infoString = fmt::format("{} {}", graph.infoText, formatValue(sample));

    // Uses the same scale as recompute, so the marker lands on the drawn line at this sample.
    const auto [lowest, highest] = std::minmax_element(graph.samples.begin(), graph.samples.end());
    const int64_t range = *highest - *lowest == 0 ? 1 : *highest - *lowest;
    const float y = static_cast<float>(area.top()) + height -
                    static_cast<float>(sample - *lowest) / static_cast<float>(range) * height;

    const Size text = measure(getFontPtr(), graph.infoString);
    const int w = text.width();
    const int h = text.height();
    Rect box;
    // The box starts centred on the sample's y.
    const int boxTop = static_cast<int>(y - static_cast<float>(h + 8) * 0.5f);
    const int middle = left + (area.right() - left) / 2;
    // In the right half the box sits left of the line, 10 px away, and otherwise right of it. Its
    // width is the text plus 23 px for the legend square and margins.
    if (v >= static_cast<float>(middle)) {
        const int right = static_cast<int>(v - 10);
        box = Rect::fromEdges(right - w - 23, boxTop, right, boxTop + h + 7);
    } else {
        const int boxLeft = static_cast<int>(v + 10);
        box = Rect::fromEdges(boxLeft, boxTop, boxLeft + w + 23, boxTop + h + 7);
    }
    graph.infoBox = box;
    const int textTop = box.top() + (h + 7) / 2 - (h - 1) / 2;
    // The text is right-aligned 4 px inside the box's right edge and centred vertically.
    graph.infoTextRect = Rect::fromEdges(box.right() - 4 - w + 1, textTop, box.right() - 4, textTop + h - 1);
    const Rect& square = graph.legendSquare;
    // The legend square is centred within a square of the box's height at its left end.
    const int squareLeft = static_cast<int>(static_cast<float>(box.left()) +
                                            static_cast<float>((box.bottom() - box.top() + 1) - square.width()) * 0.5f);
    const int squareTop = box.top() + (h + 7) / 2 - (square.height() - 1) / 2;
    graph.legendSquare = Rect(squareLeft, squareTop, square.width(), square.height());
    const Rect& marker = graph.pointMarker;
    // The marker starts 3 px up and left of the sample point. The frame keeps its own size centred
    // on it: a 7 px frame around a 5 px marker begins 1 px further out.
    graph.pointMarker = Rect(static_cast<int>(v - 3), static_cast<int>(y - 3), marker.width(), marker.height());
    const Rect& frame = graph.markerFrame;
    graph.markerFrame = Rect(graph.pointMarker.left() - (frame.width() - graph.pointMarker.width()) / 2,
                             graph.pointMarker.top() - (frame.height() - graph.pointMarker.height()) / 2, frame.width(),
                             frame.height());
    // Saved so that separation restarts from the unmoved position every time.
    graph.placedInfoBox = box;
    return true;
}

void UIGraph::separateInfoBoxes()
{
    const Rect area = getPaddingRect();
    // placed[k] holds graph k's final box once k has been handled.
    std::vector<Rect> placed(m_graphs.size());
    for (size_t j = 0; j < m_graphs.size(); ++j) {
        Graph& graph = m_graphs[j];
        Rect& box = graph.infoBox;
        const auto moveBox = [&](int top) {
            moveTop(box, top);
            centreIn(graph.infoTextRect, box);
            centreIn(graph.legendSquare, box);
        };
        box = graph.placedInfoBox;
        centreIn(graph.infoTextRect, box);
        centreIn(graph.legendSquare, box);
        for (size_t k = 0; k < m_graphs.size(); ++k) {
            if (k == j)
                continue;
            const Rect& other = placed[k];
            const int height = box.bottom() - box.top();
            // Order of moves: first above the other box with a 2 px gap, then back inside the top
            // edge. If it still overlaps, it goes below the other box, then back inside the bottom
            // edge; when both sides are blocked, the last move wins.
            if (overlap(box, other))
                moveBox(other.top() - 2 - height);
            if (box.top() < area.top())
                moveBox(area.top());
            if (overlap(box, other))
                moveBox(other.bottom() + 2);
            if (box.bottom() > area.bottom())
                moveBox(area.bottom() - height);
        }
        placed[j] = box;
    }
}

void UIGraph::drawLabel(const std::string& text, const Point& anchor) const
{
    DrawPool* pool = g_drawPool.getCurrentPool();
    const BitmapFontPtr& font = getFontPtr();
    if (!pool || !font)
        return;
    static constexpr Point DARK_SHIFTS[] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    static constexpr Point LIGHT_SHIFTS[] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    // A 100 × 16 box centred on the anchor, so centred text sits on the anchor once rotated.
    const Rect box = Rect::fromEdges(anchor.x - 50, anchor.y - 8, anchor.x + 49, anchor.y + 7);
    pool->pushTransformMatrix();
    // A quarter turn counter-clockwise about the anchor makes the label read upward along the left
    // side.
    pool->rotate(static_cast<float>(anchor.x), static_cast<float>(anchor.y), -1.5707964f);
    // Darker copies on the diagonals and lighter ones on the four sides form an outline, drawn
    // before the text so the text lies on top.
    for (const Point& shift : DARK_SHIFTS)
        font->drawText(text, box.translated(shift), Color(0, 0, 0, 200), Fw::AlignCenter);
    for (const Point& shift : LIGHT_SHIFTS)
        font->drawText(text, box.translated(shift), Color(0, 0, 0, 150), Fw::AlignCenter);
    font->drawText(text, box, TEXT_COLOR, Fw::AlignCenter);
    pool->popTransformMatrix();
}

void UIGraph::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND_UI)
        return;
    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool)
        return;
    const Rect& rect = getRect();
    if (getBackgroundColor().aF() > MIN_VISIBLE_OPACITY)
        drawBackground(rect);
    drawImage(rect);
    // Runs before the line actions copy the points, so they use this frame's rebuild.
    recompute();

    if (!m_graphs.empty()) {
        const Rect area = getPaddingRect();
        for (const Graph& graph : m_graphs)
            if (graph.visible)
                pool->addAction([points = graph.points, color = graph.lineColor, width = graph.lineWidth] {
                    drawPolyline(points, color, width);
                });

        if (m_showInfo && isHovered()) {
            // The position the hovered state was decided on: the window's pointer.
            const int32_t pointerX = g_ui.getPointerPosition().x;
            bool changed = false;
            for (Graph& graph : m_graphs) {
                if (!graph.visible)
                    continue;
                // The call comes first so every graph updates even after one has changed.
                changed = updateHover(graph, pointerX) || changed;
                // The vertical info line is queued every frame, whether or not the index changed.
                pool->addAction([line = graph.infoLine, color = graph.infoLineColor] {
                    drawPolyline({line.first, line.second}, color, 1);
                });
            }
            // Boxes are moved apart only when some hovered index changed, which keeps them steady
            // while the pointer stays on one sample.
            if (changed)
                separateInfoBoxes();
            // Markers go in a first pass so that the info boxes of the second pass cover any
            // marker beneath them.
            for (const Graph& graph : m_graphs) {
                if (!graph.visible)
                    continue;
                g_drawPool.addFilledRect(graph.markerFrame, Color::white);
                g_drawPool.addFilledRect(graph.pointMarker, graph.lineColor);
            }
            for (const Graph& graph : m_graphs) {
                if (!graph.visible)
                    continue;
                g_drawPool.addFilledRect(graph.infoBox, graph.textBackground);
                g_drawPool.addFilledRect(graph.legendSquare, graph.lineColor);
                if (const BitmapFontPtr& font = getFontPtr())
                    font->drawText(graph.infoString, graph.infoTextRect, TEXT_COLOR, Fw::AlignLeftCenter);
            }
        }

        if (!m_title.empty())
            if (const BitmapFontPtr& font = getFontPtr())
                font->drawText(m_title, area, TEXT_COLOR, Fw::AlignTopCenter);

        if (m_showLabels) {
            // The three labels are anchored 10 px left of the plot: at the top, the bottom and the
            // middle.
            const int x = area.left() - 10;
            drawLabel(m_topLabel, Point(x, area.top()));
            drawLabel(m_bottomLabel, Point(x, area.bottom()));
            drawLabel(m_middleLabel, Point(x, area.top() + (area.bottom() - area.top()) / 2));
        }
    }
    drawBorder(rect);
    drawIcon(rect);
    drawText(rect);
}
