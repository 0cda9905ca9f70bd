#pragma once

// The program: start-up, the frame loop and the ordered stop. Returns the exit status; the two
// fatal start-up failures end the process with status -1 instead.
int runApplication(int argc, char* argv[]);
