#pragma once

#include "base/sys/CFileWriter.h"

#include <ctime>
#include <string>

// The debug log: writes to its file in /tmp, or to standard output while no file
// is open, optionally with a time stamp before every write; or nothing at all
// while its output is off. The file is written through the launcher's own buffer: a burst
// of lines costs one write, and everything written goes out before a program starts, before
// it is waited for, and at the end (CFileWriter).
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
    CFileWriter logFile;
    std::string logFileName;

private:
    // The stamp of the current second, formatted once per second.
    const std::string& timeStamp();

    std::time_t stampSecond_ = -1;
    std::string stamp_;
};

// The debug log of the running program.
extern CEventLog fileLog;

// The writer of error report files.
extern CFileWriter fileTelematicoLog;

// Writes `text` and a line end into the report file `path` through fileTelematicoLog,
// replacing what it held; nothing is written when it cannot be created.
void writeReport(const std::string& path, const std::string& text);
