#pragma once

#include <cstdint>

#include "core/geometry.h"
#include "ui/uilayout.h"

// Places the visible children in equal cells, row by row and left to right. The column count is
// set, or derived from the width ("flow"); a line count caps the placed children; the gap can
// stretch to fill the width ("auto-spacing"); the parent can follow the height of the used
// lines ("fit-children"). The fields keep the widths stored style files were written for: a
// cell spacing of 8 bits, a column count of 8 bits (300 reads as 44), a line count of 16 bits.
class UIGridLayout : public UILayout
{
public:
    using UILayout::UILayout;

    // Reads the grid keys, updating after each.
    void applyStyle(const WYMLNodePtr& styleNode) override;
    void addWidget(const UIWidgetPtr& widget) override;
    void removeWidget(const UIWidgetPtr& widget) override;
    bool placesOnRemoval() const override { return true; }

    void setCellSize(const Size& size);
    void setCellWidth(int32_t width);
    void setCellHeight(int32_t height);
    void setCellSpacing(uint8_t spacing);
    // 0 places like 1.
    void setNumColumns(uint8_t columns);
    // 0 is no limit.
    void setNumLines(uint16_t lines);
    void setAutoSpacing(bool autoSpacing);
    void setFitChildren(bool fitChildren);
    void setFlow(bool flow);

    const Size& getCellSize() const { return m_cellSize; }
    uint8_t getCellSpacing() const { return m_cellSpacing; }
    uint8_t getNumColumns() const { return m_numColumns; }
    uint16_t getNumLines() const { return m_numLines; }
    bool isAutoSpacing() const { return m_autoSpacing; }
    bool isFitChildren() const { return m_fitChildren; }
    bool isFlow() const { return m_flow; }

    bool isUIGridLayout() const override { return true; }

protected:
    bool internalUpdate() override;

private:
    Size m_cellSize{16, 16};
    uint8_t m_cellSpacing = 0;
    uint8_t m_numColumns = 1;
    uint16_t m_numLines = 0;
    bool m_autoSpacing = false;
    bool m_fitChildren = false;
    bool m_flow = false;
};
