#pragma once

#include <string>
#include <string_view>

// Appends `text` with its character references decoded. A reference is "&", a name of at most
// 31 bytes and ";": amp, lt, gt, quot, apos, or "#" / "#x" followed only by digits of the base
// naming a Unicode scalar value (1 to 10FFFF, surrogates excluded), written as UTF-8.
void appendDecodedEntities(std::string& out, std::string_view text);

// Escapes for serialised HTML that parses back to what was written.
// Text: "&", "<", ">", and a "{" that starts "{{" or ends the text.
void appendEscapedText(std::string& out, std::string_view text);
// An expression between "{{" and "}}": "&", "<", ">" and every "}".
void appendEscapedExpression(std::string& out, std::string_view text);
// The own text of an element: "&", "<" and ">".
void appendEscapedMarkup(std::string& out, std::string_view text);
// A double-quoted attribute value: "&" and the double quote.
void appendEscapedAttribute(std::string& out, std::string_view text);
