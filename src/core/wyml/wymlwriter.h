#pragma once

#include <string>

#include "core/wyml/wymlnode.h"

namespace WYMLWriter {

// Appends the text of the node and its children; depth -1 writes only the children (a document).
void emitNode(const WYMLNode& node, int depth, std::string& out);

} // namespace WYMLWriter
