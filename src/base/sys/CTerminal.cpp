/*
 * isatty gives 1 for a terminal and 0 otherwise.
 */
#include "CTerminal.h"

#include <unistd.h>

bool CTerminal::isTerminal(int fd)
{
    return ::isatty(fd) == 1;
}
