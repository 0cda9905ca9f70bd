#include "core/logger.h"

int main(int argc, char* argv[])
{
    g_logger.info("quillon starting");
    return 0;
}
