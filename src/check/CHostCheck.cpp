#include "CHostCheck.h"

#include "CCatalogueCheck.h"
#include "CCheckReport.h"
#include "CDebugCheck.h"
#include "CLocalUsers.h"
#include "CRuntimeCheck.h"
#include "CSetupCheck.h"
#include "CUpdateCheck.h"

#include "base/CEventLog.h"
#include "base/sys/CInterruption.h"
#include "base/sys/Fd.h"

#include <functional>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

// The report is written to standard output in blocks of this size.
const size_t REPORT_BLOCK = size_t{64} * 1024;

} // namespace

CHostCheck::CHostCheck(EFile executable, EFolder workPath, bool switched)
    : context_(std::move(executable), workPath, switched)
{
}

CResult<void> CHostCheck::becomeUser(const std::string& name)
{
    return CLocalUsers::become(name);
}

int CHostCheck::run(bool json)
{
    fileLog << "Avvio verifica dell'installazione.\n";
    CSetupCheck setup(context_);
    CRuntimeCheck runtimes(context_);
    CCatalogueCheck catalogue(context_, runtimes);
    CUpdateCheck update(context_);
    CDebugCheck debug(context_);
    // Each check may rest on what an earlier one found: the locale on the runtimes that the
    // catalogue's records lead to, the carrier on whether there is an online catalogue.
    const std::function<void()> checks[] = {
        [&] { setup.checkUser(); },
        [&] { setup.checkWorkingPath(); },
        [&] { catalogue.checkCatalogue(setup.temptermBlocked()); },
        [&] { runtimes.checkLocale(setup.tree()); },
        [&] { update.checkOnlineCatalogue(); },
        [&] { update.checkCarrier(); },
        [&] { debug.checkDebugMarker(); },
        [&] { debug.checkDebugLogs(); },
    };
    for (const std::function<void()>& check : checks) {
        // Asked to stop: what is not looked at is not reported.
        if (CInterruption::interrupted()) break;
        check();
    }
    const bool colour = CCheckReport::colourWanted();
    // A check cut short has no summary: it would count what was never looked at.
    // The report goes out in blocks as it is written: a large one is never held whole.
    std::string block;
    const CCheckReport::Sink out = [&block](std::string_view part) {
        block += part;
        if (block.size() >= REPORT_BLOCK) {
            Fd::writeAll(STDOUT_FILENO, block);
            block.clear();
        }
    };
    if (json) {
        CCheckReport::json(context_.findings(), out);
    } else {
        CCheckReport::text(context_.findings(), colour, !CInterruption::interrupted(), out);
    }
    Fd::writeAll(STDOUT_FILENO, block);
    return context_.findings().anyFail() ? 1 : 0;
}
