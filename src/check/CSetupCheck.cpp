#include "CSetupCheck.h"

#include "CLocalUsers.h"

#include "base/sys/CFileAccess.h"
#include "base/sys/CProcessUser.h"

using enum CFindings::Verdict;

void CSetupCheck::checkUser()
{
    const uid_t uid = CProcessUser::effective();
    const std::string name = CLocalUsers::nameOf(uid);
    // A user with a record shows as "ann, uid 1000", one without as "uid 1000".
    const std::string who = (name.empty() ? std::string() : name + ", ") + "uid " + std::to_string(uid);
    // The switch is tested before uid 0, so a user chosen on purpose brings no warning, even if it
    // is root.
    if (context_.switched()) {
        context_.add(OK, "user", name, who + ", switched to with --user: the findings are this user's");
    } else if (uid == 0) {
        context_.add(WARN, "user", name,
                     who
                         + ": root reads and writes where the user of the runs may not, who may meet FAILs not shown "
                           "here; check as that user, or as root with --check --user NAME");
    } else {
        context_.add(OK, "user", name, who + ": the findings are this user's");
    }
}

void CSetupCheck::checkWorkingPath()
{
    const EFolder& workPath = context_.workPath();
    const EFile& executable = context_.executable();
    context_.add(OK, "working path", workPath, "the folder above the executable's: " + executable);
    std::string resolved;
    int error = 0;
    const std::string tree = CFileAccess::resolve(workPath, resolved, error) ? resolved + "/" : std::string(workPath);
    if (CFileAccess::kindOf(executable, false) == CFileAccess::Kind::LINK) {
        context_.add(OK, "executable", executable, "a symbolic link: the link's folder decides the tree, " + tree);
    }
    tree_ = tree;
    // The Debian package's launcher, run as installed, takes the folder above /usr/bin.
    if (tree == "/usr/") {
        context_.add(WARN, "packaged launcher", executable,
                     "run from the package's path, this checks /usr/ as the host tree; link it from the host's bin/ "
                     "folder (ln -s /usr/bin/quorvane HOST/bin/quorvane) and run HOST/bin/quorvane --check");
    }
    const EFolder stagingRoot = context_.layout().temptermFolder();
    const std::string check = std::string(CTreeLayout::TEMPTERM) + " writable";
    const EFolder::Readiness ready = stagingRoot.readiness();
    const std::string& entry = ready.entry;
    const std::string& why = ready.why;
    switch (ready.state) {
    case EFolder::READY: context_.add(OK, check, stagingRoot, ""); break;
    case EFolder::MAKEABLE: context_.add(OK, check, stagingRoot, "missing: the first run makes it"); break;
    default: {
        const CCheckContext::Unwritable unwritable = CCheckContext::unwritable(entry, why);
        const std::string fix = unwritable.fixOr("make it a folder the user of the runs can write in");
        // The runs write only in the staging folders below it: one that is there and
        // writable still serves its year, which the staging findings tell.
        if (entry == stagingRoot.substr(0, stagingRoot.size() - 1)
            && CFileAccess::kindOf(entry, true) == CFileAccess::Kind::DIRECTORY) {
            context_.add(WARN, check, entry,
                         unwritable.facts + ": no run can make a new year's staging folder in it; " + fix);
            break;
        }
        temptermBlocked_ = true;
        context_.add(FAIL, check, entry,
                     unwritable.facts + ": the runs stage and run below " + stagingRoot + "; " + fix);
        break;
    }
    }
}
