// Widgets of HTML documents keep their nodes in the widget order (every node operation does
// nothing for a widget without a node); the display, offsets and placement the HTML passes read.
#include <algorithm>
#include <string>
#include <vector>

#include "core/application.h"
#include "core/eventdispatcher.h"
#include "core/stdext/string.h"
#include "html/htmlmanager.h"
#include "html/htmlnode.h"
#include "script/luavaluecasts.h"
#include "ui/uimanager.h"
#include "ui/uisiblingwork.h"
#include "ui/uitranslator.h"
#include "ui/uiwidget.h"

void UIWidget::htmlInsertChildNode(const UIWidgetPtr& child, size_t index)
{
    if (m_htmlNode && child->m_htmlNode)
        m_htmlNode->insertChild(child->m_htmlNode, std::min(index, m_htmlNode->getChildren().size()));
}

void UIWidget::htmlRemoveChildNode(const UIWidgetPtr& child)
{
    if (m_htmlNode && child->m_htmlNode)
        m_htmlNode->removeChild(child->m_htmlNode);
}

void UIWidget::htmlMoveChildNode(const UIWidgetPtr& child, size_t index)
{
    htmlRemoveChildNode(child);
    htmlInsertChildNode(child, index);
}

void UIWidget::htmlRebuildChildNodes()
{
    if (!m_htmlNode)
        return;
    m_htmlNode->clearChildren();
    for (const UIWidgetPtr& child : m_children)
        if (child->m_htmlNode)
            m_htmlNode->insertChild(child->m_htmlNode, m_htmlNode->getChildren().size());
}

// The outermost content-sized ancestor of each axis is sized again, which marks it dirty and
// queues its layout.
void UIWidget::refreshFitContentAncestors(bool realignSiblings)
{
    if (!isOnHtml() || !m_parent)
        return;
    // Every content-sized ancestor measures again, not only the outermost: a measure reaches
    // inner blocks only while they are dirty themselves.
    std::vector<UIWidget*> widthAncestors;
    std::vector<UIWidget*> heightAncestors;
    // The ancestors measured again, nearest first: their parents hear of it as this one's does.
    std::vector<UIWidget*> resized;
    for (UIWidget* ancestor = m_parent.get(); ancestor && ancestor->isOnHtml(); ancestor = ancestor->m_parent.get()) {
        const bool width = ancestor->m_htmlWidth.unit == HtmlSizeUnit::FitContent;
        const bool height = ancestor->m_htmlHeight.unit == HtmlSizeUnit::FitContent;
        if (width)
            widthAncestors.push_back(ancestor);
        if (height)
            heightAncestors.push_back(ancestor);
        if (width || height)
            resized.push_back(ancestor);
    }
    // What setHtmlSize does for each of them, but for the walk of its own ancestors: this walk
    // measures them all already, and a walk per ancestor, each starting walks of its own, would
    // take time exponential in the depth of the page.
    const auto remeasure = [](UIWidget* ancestor, bool width) {
        const HtmlSizeSpec& size = width ? ancestor->m_htmlWidth : ancestor->m_htmlHeight;
        if (ancestor->storeHtmlSize(width, size.given, size.value).dirty)
            ancestor->scheduleHtmlTask(PropHtmlLayoutTask);
    };
    for (UIWidget* ancestor : widthAncestors)
        remeasure(ancestor, true);
    for (UIWidget* ancestor : heightAncestors)
        remeasure(ancestor, false);
    const auto tellParent = [](UIWidget* widget, bool realign) {
        UIWidget* parent = widget->m_parent.get();
        if (!parent)
            return;
        // A flex container or a table places its items in its own layout pass.
        if (parent->isOnHtml() && (parent->m_display == DisplayFlex || parent->m_display == DisplayInlineFlex ||
                                   (parent->m_display >= DisplayTable && parent->m_display <= DisplayTableCaption)))
            parent->scheduleHtmlTask(PropHtmlLayoutTask);
        // At the top of a page too, where the parent is the UI root or another widget not built
        // from HTML: the elements there flow one after another as in any parent, and only those
        // on HTML take the task.
        if (realign)
            parent->queueChildrenAlignment();
    };
    // The outermost first, in the order the nested walks used to take.
    for (auto it = resized.rbegin(); it != resized.rend(); ++it)
        tellParent(*it, true);
    tellParent(this, realignSiblings);
}

// --- display, offsets and placement -------------------------------------------------------------

void UIWidget::setDisplay(DisplayType display)
{
    const auto old = static_cast<DisplayType>(m_display);
    if (display == old)
        return;
    m_display = display;
    if (display == DisplayNone)
        setVisible(false);
    else if (old == DisplayNone)
        setVisible(true);
    // Whether an automatic or percent size resolves depends on the kind: the sizes given
    // before the kind are stored again, whatever order the style gave them in.
    for (const bool width : {true, false}) {
        const HtmlSizeSpec& axisSize = width ? m_htmlWidth : m_htmlHeight;
        if (axisSize.given == HtmlSizeUnit::Auto || axisSize.given == HtmlSizeUnit::Percent ||
            axisSize.given == HtmlSizeUnit::FitContent) {
            if (storeHtmlSize(width, axisSize.given, axisSize.value).dirty)
                scheduleHtmlTask(PropHtmlLayoutTask);
        }
    }
    // Flex containers and tables place their items in their layout pass.
    if (display == DisplayFlex || display == DisplayInlineFlex || display == DisplayTable)
        scheduleHtmlTask(PropHtmlLayoutTask);
    scheduleHtmlTask(PropHtmlAlignmentTask);
}

// The saved kind is taken only from a displayed widget: a second false in a row must not save
// none over it, or the next true could never show the widget again.
void UIWidget::setConditionIf(bool condition)
{
    const auto current = static_cast<DisplayType>(m_display);
    DisplayType target = DisplayNone;
    if (condition) {
        if (current != DisplayNone)
            return;
        target = static_cast<DisplayType>(m_savedDisplay);
    } else if (current != DisplayNone) {
        m_savedDisplay = current;
    }
    if (target == current)
        return;
    m_display = target;
    if (target == DisplayNone)
        setVisible(false);
    else if (current == DisplayNone)
        setVisible(true);
    scheduleHtmlTask(PropHtmlAlignmentTask);
}

namespace {

std::string normalizedCssText(std::string_view text)
{
    std::string normalized(text);
    stdext::trim(normalized);
    stdext::tolower(normalized);
    return normalized;
}

} // namespace

void UIWidget::setHtmlOffset(std::string_view side, std::string_view text)
{
    static constexpr std::string_view sides[] = {"top", "right", "bottom", "left"};
    const auto it = std::find(std::begin(sides), std::end(sides), side);
    if (it == std::end(sides))
        return;
    const std::string normalized = normalizedCssText(text);
    const HtmlSizeUnit unit = parseHtmlSizeUnit(normalized);
    const int number = parseHtmlSizeNumber(normalized, unit);
    m_htmlOffsets[it - std::begin(sides)] = {unit, static_cast<int16_t>(number), true};
    // The layout pass turns the offsets of a positioned box into its place.
    scheduleHtmlTask(PropHtmlLayoutTask);
}

void UIWidget::setHtmlOffsetPixels(HtmlSide side, int32_t value)
{
    m_htmlOffsets[static_cast<int>(side)] = {HtmlSizeUnit::Px, static_cast<int16_t>(value), true};
    scheduleHtmlTask(PropHtmlLayoutTask);
    scheduleHtmlTask(PropHtmlAlignmentTask);
    updateLayout();
}

void UIWidget::setHtmlLineHeight(std::string_view text)
{
    const std::string normalized = normalizedCssText(text);
    const HtmlSizeUnit unit = parseHtmlSizeUnit(normalized);
    const auto number = static_cast<int16_t>(parseHtmlSizeNumber(normalized, unit));
    m_htmlLineHeight = {unit, number, number, 0, true};
}

void UIWidget::setPlacement(const std::string& placement)
{
    m_placement = Fw::translatePlacement(placement);
    scheduleHtmlTask(PropHtmlAlignmentTask);
}

// --- the task queue -----------------------------------------------------------------------------
// Layout and alignment requests are coalesced: one deferred event serves every request of a
// round, and a widget is queued once however often it asks. A request made while the queue is
// drained goes to the next round, run right after in the same poll; after kMaxDrainRounds rounds
// the rest waits for the next poll, so passes that keep asking for each other cannot hang a frame.

namespace {

constexpr int kMaxDrainRounds = 8;
// Widgets between two looks at the application's close flag.
constexpr size_t kWidgetsPerCloseCheck = 256;

struct HtmlTaskQueue
{
    std::vector<UIWidgetPtr> widgets;
    // The widgets of the round being drained. Both lists keep their capacity from round to
    // round: a relayout of many widgets then asks the allocator for no large block, which
    // would first merge every small block freed so far (the relayout's events free many).
    std::vector<UIWidgetPtr> round;
    bool posted = false;
    bool draining = false;
    // Starts above the stamp of a size never applied.
    uint32_t generation = 1;
    // Alignment passes run so far: a widget's alignment request stands until its pass runs.
    uint32_t alignmentsRun = 0;
};

HtmlTaskQueue g_htmlTasks;

// Drops the references of a drained round when the round ends, also when a pass throws.
struct RoundRelease
{
    std::vector<UIWidgetPtr>& list;
    ~RoundRelease() { list.clear(); }
};

constexpr uint64_t kHtmlTaskBits = PropHtmlLayoutTask | PropHtmlAlignmentTask;

} // namespace

void UIWidget::scheduleHtmlTask(FlagProp task)
{
    if (!isOnHtml() || (task != PropHtmlLayoutTask && task != PropHtmlAlignmentTask))
        return;
    if ((m_flags & kHtmlTaskBits) == 0)
        g_htmlTasks.widgets.push_back(selfPtr());
    setProp(task, true);
    if (!g_htmlTasks.posted) {
        g_htmlTasks.posted = true;
        g_dispatcher.deferEvent([self = selfPtr()] { drainHtmlTasks(); });
    }
}

void UIWidget::scheduleHtmlFlexLayout()
{
    if (m_display == DisplayFlex || m_display == DisplayInlineFlex)
        scheduleHtmlTask(PropHtmlLayoutTask);
}

void UIWidget::updateParentFlexLayout()
{
    updateParentLayout();
    if (const UIWidgetPtr parent = m_parent)
        parent->scheduleHtmlFlexLayout();
}

// While no alignment pass has run and no child list has changed since every child was queued,
// every child still holds its request: many siblings that change in one pass walk the list once.
void UIWidget::queueChildrenAlignment()
{
    if (m_childrenAlignmentRuns == g_htmlTasks.alignmentsRun && m_childrenAlignmentChanges == ui::g_childListChanges &&
        m_childrenAlignmentChanges != 0)
        return;
    ui::countSiblingVisits(m_children.size());
    // Scheduling runs no script and changes no list: no copy needed.
    for (const UIWidgetPtr& child : m_children)
        child->scheduleHtmlTask(PropHtmlAlignmentTask);
    m_childrenAlignmentRuns = g_htmlTasks.alignmentsRun;
    m_childrenAlignmentChanges = ui::g_childListChanges;
}

void UIWidget::drainHtmlTasks()
{
    if (g_htmlTasks.draining)
        return;
    g_htmlTasks.draining = true;
    bool closing = false;
    for (int round = 0; round < kMaxDrainRounds && !g_htmlTasks.widgets.empty() && !closing; ++round) {
        // Requests from the passes below land in the emptied list: the next round.
        std::vector<UIWidgetPtr>& queued = g_htmlTasks.round;
        queued.swap(g_htmlTasks.widgets);
        const RoundRelease release{queued};
        for (size_t done = 0; done < queued.size(); ++done) {
            // A close request waits for this task: the rest of the round goes first in the
            // next drain, which runs once the request was answered.
            if (done % kWidgetsPerCloseCheck == kWidgetsPerCloseCheck - 1 && Application::isCloseRequested()) {
                g_htmlTasks.widgets.insert(g_htmlTasks.widgets.begin(),
                                           queued.begin() + static_cast<std::ptrdiff_t>(done), queued.end());
                closing = true;
                break;
            }
            const UIWidgetPtr& widget = queued[done];
            // Until its own passes run, a widget of this round holds a task bit and cannot be
            // queued for the next: only what they queue need be searched below.
            const size_t queuedBefore = g_htmlTasks.widgets.size();
            if (widget->hasProp(PropHtmlLayoutTask)) {
                widget->setProp(PropHtmlLayoutTask, false);
                if (!widget->isDestroyed())
                    widget->updateHtmlLayout();
            }
            if (widget->hasProp(PropHtmlAlignmentTask)) {
                ++g_htmlTasks.alignmentsRun;
                widget->setProp(PropHtmlAlignmentTask, false);
                if (!widget->isDestroyed())
                    widget->applyHtmlAlignment();
            }
            // A pass that asked again for its own widget found a bit still set and queued
            // nothing: queue it for the next round.
            const auto fromHere = g_htmlTasks.widgets.begin() + static_cast<std::ptrdiff_t>(queuedBefore);
            if ((widget->m_flags & kHtmlTaskBits) != 0 &&
                std::find(fromHere, g_htmlTasks.widgets.end(), widget) == g_htmlTasks.widgets.end())
                g_htmlTasks.widgets.push_back(widget);
        }
        if (!closing)
            ++g_htmlTasks.generation;
    }
    g_htmlTasks.draining = false;
    if (g_htmlTasks.widgets.empty())
        g_htmlTasks.posted = false;
    else
        g_dispatcher.addEvent([] { drainHtmlTasks(); });
}

uint32_t UIWidget::getHtmlLayoutGeneration() { return g_htmlTasks.generation; }

// --- the document helpers -----------------------------------------------------------------------
// Only widgets built from HTML belong to a document: for every other widget these find nothing
// and insert nothing.

UIWidgetPtr UIWidget::insert(int32_t index, const std::string& html)
{
    if (!isOnHtml())
        return nullptr;
    m_htmlInsertPosition = index;
    return g_html.createWidgetFromHTML(html, selfPtr(), m_htmlDocumentId);
}

UIWidgetPtr UIWidget::append(const std::string& html)
{
    if (!isOnHtml())
        return nullptr;
    return g_html.createWidgetFromHTML(html, selfPtr(), m_htmlDocumentId);
}

UIWidgetPtr UIWidget::prepend(const std::string& html) { return insert(1, html); }

// A widget not built from HTML keeps its children: nothing could take their place, and the UI
// root or a whole window would be emptied by a stray call.
UIWidgetPtr UIWidget::html(const std::string& html)
{
    if (!isOnHtml())
        return nullptr;
    destroyChildren();
    return append(html);
}

uint64_t UIWidget::remove(const std::string& selector)
{
    if (!isOnHtml())
        return 0;
    uint64_t count = 0;
    for (const UIWidgetPtr& widget : querySelectorAll(selector)) {
        widget->destroy();
        ++count;
    }
    return count;
}

std::vector<UIWidgetPtr> UIWidget::querySelectorAll(const std::string& selector)
{
    if (!m_htmlNode)
        return {};
    std::vector<UIWidgetPtr> widgets;
    for (const HtmlNodePtr& node : m_htmlNode->querySelectorAll(selector))
        if (node->widget)
            widgets.push_back(node->widget);
    return widgets;
}

UIWidgetPtr UIWidget::querySelector(const std::string& selector)
{
    if (!m_htmlNode)
        return nullptr;
    const HtmlNodePtr node = m_htmlNode->querySelector(selector);
    return node ? node->widget : nullptr;
}

// --- the overflow scroll bar --------------------------------------------------------------------

void UIWidget::setHtmlOverflow(css::Overflow overflow)
{
    if (overflow == m_overflow)
        return;
    m_overflow = overflow;
    if (!isOnHtml())
        return;
    if (overflow != css::Overflow::Scroll) {
        if (m_htmlScrollBar)
            m_htmlScrollBar->setVisible(false);
        return;
    }
    if (m_htmlScrollBar) {
        if (!m_htmlScrollBar->isDestroyed()) {
            m_htmlScrollBar->setDisplay(static_cast<DisplayType>(m_display));
            m_htmlScrollBar->setVisible(m_display != DisplayNone);
            return;
        }
        m_htmlScrollBar = nullptr;
    }
    const UIWidgetPtr scrollBar = g_ui.createWidget("VerticalScrollBar", nullptr);
    if (!scrollBar)
        return;
    m_htmlScrollBar = scrollBar;
    scrollBar->setDisplay(static_cast<DisplayType>(m_display));
    scrollBar->m_inDocumentFlow = false;
    if (m_parent)
        m_parent->insertChild(getChildIndex() + 1, scrollBar);
    invokeLuaField("setVerticalScrollBar", scrollBar);
    scrollBar->addAnchor(Fw::AnchorTop, m_id, Fw::AnchorTop);
    scrollBar->addAnchor(Fw::AnchorRight, m_id, Fw::AnchorRight);
    scrollBar->addAnchor(Fw::AnchorBottom, m_id, Fw::AnchorBottom);
    scrollBar->invokeLuaField("setStep", 48);
    scrollBar->invokeLuaField("setPixelsScroll", true);
}
