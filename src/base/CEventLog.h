#pragma once

#include "CDataFile.h"

#include <string>

// The debug log: writes to its file in /tmp, or to standard output while no file
// is open, optionally with a time stamp before every write; or nothing at all
// while its output is off.
class CEventLog
{
public:
    CEventLog() = default;
    virtual ~CEventLog();

    void EnableOutput() { outputEnabled = true; }
    void DisableOutput() { outputEnabled = false; }
    void EnableTimeRef() { timeRefEnabled = true; }
    void DisableTimeRef() { timeRefEnabled = false; }
    // Opens "/tmp/{name}", truncating it. A symbolic link, or an entry that is not a
    // regular file of the running user, counts as a file that cannot be opened.
    void EnablepFileLog(std::string name);
    void EnableConsole();
    CEventLog& operator<<(const std::string& text);
    // Writes a text for the current errno.
    void WriteError();

    bool fileLogActive = false;
    bool outputEnabled = true;
    bool timeRefEnabled = false;
    CDataFile logFile;
    std::string logFileName;
};

// The debug log of the running program.
extern CEventLog fileLog;
