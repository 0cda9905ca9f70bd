#pragma once

#include <memory>

// Holds for writes that run on another thread (a screenshot being encoded and saved): one is
// taken before the work is queued and released with the work, and the resource manager's
// terminate waits for every hold before it stops the file system.
namespace backgroundwrites {

std::shared_ptr<void> hold();
// Blocks until no hold is left.
void waitForAll();

} // namespace backgroundwrites
