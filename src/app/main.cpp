/*
 * Calls stdstreams::prepareProcess before runApplication, whose result becomes the exit status.
 */
#include "app/entry.h"
#include "core/stdstreams.h"

int main(int argc, char* argv[])
{
    stdstreams::prepareProcess();
    return runApplication(argc, argv);
}
