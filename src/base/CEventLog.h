#pragma once

#include "CDataFile.h"

#include <ctime>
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
    // The folder of the debug logs.
    static constexpr const char* FOLDER = "/tmp/";

    // Opens "/tmp/{name}", truncating it, readable by the running user only. A link
    // (symbolic or hard), or an entry that is not a regular file of the running user,
    // counts as a file that cannot be opened.
    void EnablepFileLog(std::string name);
    void EnableConsole();
    CEventLog& operator<<(const std::string& text);
    // Writes a text for the current errno.
    void WriteError();

    // Switches the time stamps off for its lifetime and then back to what they were.
    class WithoutStamps
    {
    public:
        explicit WithoutStamps(CEventLog& log) : log_(log), was_(log.timeRefEnabled) { log.timeRefEnabled = false; }
        ~WithoutStamps() { log_.timeRefEnabled = was_; }
        WithoutStamps(const WithoutStamps&) = delete;
        WithoutStamps& operator=(const WithoutStamps&) = delete;

    private:
        CEventLog& log_;
        bool was_;
    };

    bool fileLogActive = false;
    bool outputEnabled = true;
    bool timeRefEnabled = false;
    CDataFile logFile;
    std::string logFileName;

private:
    // The stamp of the current second, formatted once per second.
    const std::string& timeStamp();

    std::time_t stampSecond_ = -1;
    std::string stamp_;
};

// The debug log of the running program.
extern CEventLog fileLog;
