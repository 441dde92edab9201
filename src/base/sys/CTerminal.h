#pragma once

// What the launcher may ask about the terminal it writes to.
class CTerminal
{
public:
    // Whether the descriptor is a terminal (a person reads it), not a file or a pipe.
    static bool isTerminal(int fd);
};
