#pragma once

#include <string>
#include <utility>

class CWriteAccess;

// A program that the write-access judgement let run: it, and every file it loads that the
// judgement was told of, could have been written only by trusted writers. It is the one
// thing CCommand starts, and only the judgement can make one, so that a program that was
// never judged cannot be started: such a call does not compile.
class CJudgedProgram
{
public:
    // The path of the program as it is started (absolute, or as the caller named it).
    const std::string& path() const { return path_; }

private:
    explicit CJudgedProgram(std::string path) : path_(std::move(path)) {}
    friend class CWriteAccess;

    std::string path_;
};
