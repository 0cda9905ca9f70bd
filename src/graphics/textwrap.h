#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/color.h"

// Colour runs of a text: each entry colours the bytes from its start index up to the next entry's
// start; the first entry is taken to start at 0.
using TextColors = std::vector<std::pair<int, Color>>;

// Line-breaking choices, after the CSS properties word-break, overflow-wrap and hyphens.
// The defaults are the ones widgets start with.
struct TextWrapOptions
{
    enum WordBreak : int32_t
    {
        WordBreakNormal = 0,
        WordBreakAll = 1,
        WordBreakKeepAll = 2
    };
    enum OverflowWrap : int32_t
    {
        OverflowWrapNormal = 0,
        OverflowWrapBreakWord = 1,
        OverflowWrapAnywhere = 2
    };
    enum Hyphens : int32_t
    {
        HyphensNone = 0,
        HyphensManual = 1,
        HyphensAuto = 2
    };

    int32_t wordBreak = WordBreakNormal;
    int32_t overflowWrap = OverflowWrapBreakWord;
    int32_t hyphens = HyphensManual;
    bool handleNoBreakSpace = true;   // U+00A0: an unbreakable space of its own width
    bool handleSoftHyphen = true;     // U+00AD: a break opportunity, dropped from the text
    bool handleZeroWidthSpace = true; // U+200B: a break opportunity, dropped from the text
    bool handleWordJoiner = true;     // U+2060: kept and measured like a glyph, never broken at
    bool keepCjkTogether = false;     // CJK characters are not break-anywhere characters
    std::string lang;                 // carried for callers; the wrap does not consult it
};
