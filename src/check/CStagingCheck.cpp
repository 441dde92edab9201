#include "CStagingCheck.h"

#include "base/sys/CFileAccess.h"
#include "catalogue/CCatalogoControlli.h"
#include "staging/CJarStaging.h"
#include "staging/CStagingFolder.h"

using enum CFindings::Verdict;

void CStagingCheck::checkSogeiJars(const CCheckedRecord& record, const std::string& check)
{
    const std::vector<XString> entries = record.module.classPathEntries();
    if (entries.empty()) {
        context_.add(WARN, check, "", "an empty class path: Java will find no classes");
        return;
    }
    for (const XString& entry : entries) {
        const std::string key = record.year + '\0' + entry;
        const auto known = checkedJars_.find(key);
        if (known != checkedJars_.end()) {
            context_.findings().repeat(known->second.first, known->second.second, check);
            continue;
        }
        const size_t from = context_.findings().size();
        checkJar(entry, record.year, check);
        checkedJars_.emplace(key, std::make_pair(from, context_.findings().size()));
    }
}

void CStagingCheck::checkJar(const std::string& entry, const std::string& year, const std::string& check)
{
    const std::string staging = context_.layout().stagingFolder(year);
    const EFile source(context_.layout().masterFolder(year) + entry);
    const EFile target(staging + entry);
    const std::string info = CJarStaging::INFO_SUFFIX;
    if (CCatalogoControlli::isDamagedValue(entry)) {
        context_.add(FAIL, check, entry,
                     "a class-path entry outside its folder (absolute, '..' or NUL): the staging refuses it");
        return;
    }
    if (!CJarStaging::isJarName(source)) {
        context_.add(FAIL, check, source, "not a .jar: the staging refuses it; name JAR files only");
        return;
    }
    const CCheckContext::Jar jar = CCheckContext::readableJar(source);
    if (jar.state == CCheckContext::Jar::UNREADABLE) {
        context_.failToRead(check, source, "install the module's JAR there", jar.error);
        return;
    } else if (jar.state == CCheckContext::Jar::EMPTY) {
        // The staging copies it as any other; Java finds no class in it, which the
        // module may not need.
        context_.add(WARN, check, source, "empty: Java finds no class in it; install the module's JAR there");
    }
    const size_t slash = entry.rfind('/');
    if (slash != std::string::npos) {
        // The staging makes a class-path subfolder as it makes the year's folder.
        const EFolder subfolder(staging + entry.substr(0, slash + 1));
        const EFolder::Readiness ready = subfolder.readiness();
        const std::string& blocking = ready.entry;
        if (ready.blocked() && blocking.size() > staging.size() - 1) {
            const CCheckContext::Unwritable unwritable = CCheckContext::unwritable(blocking, ready.why);
            context_.add(FAIL, check, blocking,
                         unwritable.facts + ": the staging cannot put " + entry + " in " + subfolder
                             + (unwritable.fix.empty() ? "" : "; " + unwritable.fix));
            return;
        }
    }
    // What the staging judges before it copies: the installed pair and the staging folder.
    const std::string stagedIn = target.substr(0, target.rfind('/') + 1);
    if (!context_.judged(check, source) || !context_.judged(check, source + info)
        || !context_.judged(check, stagedIn)) {
        return;
    }
    CResult<XString> version = CJarStaging::readVersion(source + info);
    if (!version.ok()) {
        context_.failToRead(check, source + info, "every JAR needs its _info file with its version",
                            version.failure().error);
        return;
    }
    const XString installed = std::move(version).value();
    using Stop = CJarStaging::StagingStop;
    const CResult<CJarStaging::StagedCopy, Stop> judged = CJarStaging::judgeStagedCopy(source, target);
    // A version that cannot be read is said after what was found of the staged JAR before it.
    const Stop* stop = judged.ok() ? nullptr : &judged.failure();
    const CJarStaging::StagedCopy& staged = stop == nullptr ? judged.value() : stop->found;
    if (stop != nullptr && stop->what != Stop::VERSION_UNREADABLE) {
        context_.add(FAIL, check, stop->file,
                     "cannot be looked at: the staging stops there; repair the disk or the folder's permissions");
    } else if (staged.jarNotAFile) {
        const bool folder = CFileAccess::kindOf(target, true) == CFileAccess::Kind::DIRECTORY;
        context_.add(folder ? FAIL : WARN, check, target,
                     folder ? "a folder, not a file: the staging cannot put the JAR there; remove it"
                            : "not a regular file: the next run copies the JAR over it");
    } else if (staged.jarUnusable) {
        context_.add(WARN, check, target,
                     (staged.jarError == 0 ? std::string("empty") : CCheckContext::cannotBeRead(staged.jarError))
                         + context_.linkNote(target) + ": Java cannot load it; the next run copies the JAR over it");
    } else if (!staged.jarStaged && !staged.infoStaged) {
        context_.add(OK, check, source, "version " + installed + ", not staged yet: the next run stages it");
    } else if (!staged.infoStaged) {
        // The run keeps this JAR: it stops on one that another user could have changed.
        if (!context_.judged(check, target)) return;
        context_.add(WARN, check, target,
                     "staged without its _info file: the next run copies only the _info file and keeps this JAR; "
                     "restore with --RESTORE");
    } else if (!staged.jarStaged) {
        context_.add(OK, check, source,
                     "version " + installed + ", staged _info without its JAR: the next run copies the JAR");
    } else if (stop != nullptr) {
        context_.failToRead(check, stop->file, "the staging stops there; remove it or make it a readable file",
                            stop->error);
    } else if (staged.copyJar) {
        context_.add(WARN, check, target,
                     "staged version " + staged.targetVersion + " is older than the installed " + staged.sourceVersion
                         + ": the next run replaces it");
    } else if (!context_.judged(check, target) || !context_.judged(check, target + info)) {
        // A staged pair kept from before: the run stops on it.
    } else {
        context_.add(OK, check, target,
                     "staged version " + staged.targetVersion
                         + (staged.targetVersion == staged.sourceVersion
                                ? ", current"
                                : ", newer than the installed " + staged.sourceVersion));
    }
}

void CStagingCheck::checkStagingFolder(const std::string& year, bool temptermBlocked)
{
    const EFolder staging = context_.layout().stagingFolder(year);
    // What stands in the way of the folder of every staging folder itself, but for a folder
    // that cannot be written, has its own FAIL.
    const EFolder::Readiness ready = staging.readiness();
    const std::string& entry = ready.entry;
    if (ready.blocked() && (!temptermBlocked || entry.size() > context_.layout().temptermFolder().size())) {
        const CCheckContext::Unwritable unwritable = CCheckContext::unwritable(entry, ready.why);
        context_.add(FAIL, "staging " + year, entry,
                     unwritable.facts + ": the runs of " + year + " stage their JARs in " + staging
                         + (unwritable.fix.empty() ? "" : "; " + unwritable.fix));
        return;
    }
    // What launchers that ended left, each with the time since it was last changed: nobody
    // holds it, and the clean-up of the runs removes it.
    for (const CStagingFolder::Leftover& copy : CStagingFolder::leftovers(staging)) {
        context_.add(WARN, "staging " + year, copy.path,
                     "a copy left by a launcher that ended in the middle of it, last written "
                         + CCheckContext::age(copy.age) + ": the next staging removes it");
    }
    const CStagingFolder folder(context_.layout(), year);
    for (const CStagingFolder::Leftover& run : folder.abandonedRunFolders("")) {
        context_.add(WARN, "staging " + year, run.path,
                     "the run folder of a launcher that ended, last changed " + CCheckContext::age(run.age)
                         + (run.empty ? ": the next control of " + year + " removes it"
                                      : ", still holding files: remove it by hand"));
    }
}
