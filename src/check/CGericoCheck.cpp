/*
 * Looks at a record's Gerico installation in steps: the folder exists, it can be entered, its
 * class path is accepted, its JARs can be read. A failure in one of the first three is a FAIL and
 * ends the check, since the later steps rest on it. An unusable JAR is a WARN, and the loop goes
 * on to the next one.
 */
#include "CGericoCheck.h"

#include "base/sys/CFileAccess.h"
#include "base/sys/CReturnToFolder.h"
#include "catalogue/CCatalogoControlli.h"
#include "engines/CGerico.h"
#include "engines/CGericoEngine.h"

#include <cstring>

using enum CFindings::Verdict;

void CGericoCheck::checkGericoFolder(const CCheckedRecord& record, const std::string& check)
{
    // The folder depends on the record's type and year, so records of different years can lead to
    // different installations.
    const EFolder folder =
        CGerico::installationFolder(CGerico::typeOf(record.module.gericoType()), context_.workPath(), record.year);
    if (!folder.exists()) {
        context_.add(FAIL, check, folder,
                     "the Gerico installation of this record is missing" + context_.missingNote(folder)
                         + ": install Gerico there");
        return;
    }
    {
        // The run makes it its current folder; entering it and coming back changes nothing.
        const CReturnToFolder back(EFolder::current());
        int error = 0;
        // Really entering the folder lets the system decide, with the rights of the current user,
        // instead of working it out from mode bits. `back` leaves scope before the class path is
        // looked at, and on the early return too.
        if (!CFileAccess::enterFolder(folder, error)) {
            context_.add(FAIL, check, folder,
                         std::string("cannot be entered (") + std::strerror(error) + ")" + context_.linkNote(folder)
                             + ": every Gerico run of this record fails to make it its current folder; let the user "
                               "of the runs enter it (chmod +x)");
            return;
        }
    }
    if (!checkGericoClassPath(record, check, folder)) return;
    for (const XString& entry : record.module.classPathEntries()) {
        const std::string path = folder + entry;
        const CCheckContext::Jar jar = CCheckContext::readableJar(path);
        if (jar.state == CCheckContext::Jar::READABLE) continue;
        // Java passes over a class-path entry it cannot read: the run fails only when it
        // needs a class from there.
        const std::string kind = CCheckContext::kindOf(path);
        // EMPTY is asked first because `kindOf` gives an empty text for any regular file, a file
        // of no bytes included; asked later, it would be reported as unreadable with no error
        // behind it.
        context_.add(WARN, check, path,
                     (jar.state == CCheckContext::Jar::EMPTY ? std::string("empty")
                      : kind.empty()                         ? CCheckContext::cannotBeRead(jar.error)
                                                             : CCheckContext::notAFile(kind))
                         + context_.linkNote(path)
                         + ": Java loads no class from it, and the Gerico run fails if it needs one; reinstall Gerico");
    }
}

// Gives false at the first refusal, with the finding already added (`judged` adds its own), so the
// caller just stops.
bool CGericoCheck::checkGericoClassPath(const CCheckedRecord& record, const std::string& check,
                                        const std::string& folder)
{
    std::vector<XString> loaded;
    // Takes the entries from the class path the engine builds, split up into `loaded`, rather than
    // from the record's own list.
    CCatalogoControlli::classPathEntries(CGericoEngine::classPathOf(record.module), &loaded);
    // The form of all entries is looked at before any is judged on disk, so one such as "../x.jar"
    // is never joined to the folder and followed out of it.
    for (const XString& entry : loaded) {
        if (!CCatalogoControlli::isDamagedValue(entry)) continue;
        context_.add(FAIL, check, entry,
                     "a class-path entry outside its folder (absolute, '..' or a control byte, split on ; and : as "
                     "Java splits it): the Gerico run refuses it");
        return false;
    }
    // The folder comes before its entries, which are resolved against it.
    if (!context_.judged(check, folder)) return false;
    for (const XString& entry : loaded) {
        if (!context_.judged(check, EFile(entry).absoluteFrom(folder))) return false;
    }
    return true;
}
