#pragma once

#include "base/CWriteAccess.h"
#include "base/sys/CJudgedProgram.h"

#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace qtest {

// A program for CCommand, judged as the launcher judges its own: below the folder that holds
// it (whoever owns the clone's build folder is trusted there), or outside any tree when that
// folder is not there. A program that the judgement refuses fails the test.
inline CJudgedProgram judged(const std::string& path)
{
    const size_t slash = path.rfind('/');
    std::string top = slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
    struct stat status;
    if (!top.empty() && stat(top.c_str(), &status) != 0) top.clear();
    const CResult<CJudgedProgram, CWriteAccess::Verdict> program = CWriteAccess::program(path, top);
    if (!program.ok())
        throw std::runtime_error("the judgement refuses " + path + ": "
                                 + CWriteAccess::report(program.failure(), false));
    return program.value();
}

} // namespace qtest
