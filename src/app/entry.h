#pragma once

// The program: start-up, the frame loop and the ordered stop. Returns the exit status; the two
// fatal start-up failures end the process with status -1 instead.
int runApplication(int argc, char* argv[]);

class GraphicalApplication;

// Lets the application's periodic purge release the textures of thing types idle too long.
void installThingTextureHooks(GraphicalApplication& app);
