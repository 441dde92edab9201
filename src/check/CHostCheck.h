#pragma once

#include "CCheckContext.h"
#include "CFindings.h"

#include "base/CResult.h"
#include "base/EFile.h"
#include "base/EFolder.h"

#include <string>
#include <vector>

// `quorvane --check`: looks at the host tree the launcher would use and reports what a
// run would meet there, one finding per line, without changing anything (no staging,
// no run folder, no report, no request, no download). For people and support scripts.
// This is the driver: the order of the checks, the user they judge for, the exit status.
class CHostCheck
{
public:
    // `switched`: root has made this process the user named by --user (`becomeUser`).
    CHostCheck(EFile executable, EFolder workPath, bool switched = false);

    // Makes this process the user `name` for good: its groups, group and user. Fails, with
    // why as its text, when there is no such user or the change is refused.
    static CResult<void> becomeUser(const std::string& name);

    // Runs every check, prints the report on standard output (aligned text, or one JSON
    // document) and writes each finding to the debug log. Gives the exit status: 0 without
    // a FAIL, 1 with one. A stop signal ends the checks: no further Java is asked, and the
    // report holds what was looked at before it, without the summary line.
    int run(bool json);

    const std::deque<CFindings::Finding>& findings() const { return context_.findings().all(); }

private:
    CCheckContext context_;
};
