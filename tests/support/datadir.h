#pragma once

#include "support/tempdir.h"

// A temporary data directory: the virtual file system is started, the folder is mounted at
// the root and is the write directory, so files written through the resource manager can be
// read back by their virtual paths ("/name"). Everything is undone when it goes away.
class TempDataDir : public TempDir
{
public:
    TempDataDir();
    ~TempDataDir();
};
