/*
 * Reports what an update run would meet, without downloading anything or running the carrier. The
 * online catalogue is read line by line and each line is sorted by the update's own entryKind, so
 * the findings follow the rules the update applies. The carrier is then judged for presence, for
 * being runnable and for who could have written it. Results go as findings into the shared
 * context. The catalogue check has to come first, because it sets the flag that decides how grave
 * a missing carrier is.
 */
#include "CUpdateCheck.h"

#include "CLineCheck.h"

#include "base/CPSFile.h"
#include "base/CWriteAccess.h"
#include "base/sys/CFileAccess.h"
#include "update/CControlliUpdate.h"

#include <cstring>
#include <vector>

using enum CFindings::Verdict;

void CUpdateCheck::checkOnlineCatalogue()
{
    const std::string path = context_.layout().onlineCatalogue();
    if (CCheckContext::kindOf(path) == "missing") {
        context_.add(WARN, "online catalogue", path,
                     "none" + context_.linkNote(path) + ": the update mode needs one and fails without it");
        return;
    }
    // Set as soon as the catalogue is there, before it is judged or read: a catalogue that is then
    // refused or unreadable still makes a missing carrier a FAIL.
    onlineCatalogue_ = true;
    // The update reads nothing that an untrusted writer could have written.
    if (!context_.judged("online catalogue", path)) return;
    size_t entries = 0;
    std::vector<XString> fields;
    std::vector<std::string_view> views;
    const auto take = [&](size_t line, std::string_view text) {
        CPSFile::splitFields(text, &views);
        fields.clear();
        // The views point into the text of the current line, while entryKind and localFileOf take
        // owned strings, so each field is copied.
        for (const std::string_view field : views) fields.emplace_back(std::string(field));
        const std::string check = "online catalogue line " + std::to_string(line);
        const CControlliUpdate::EntryKind kind = CControlliUpdate::entryKind(fields);
        if (kind == CControlliUpdate::ENTRY_DAMAGED) {
            context_.add(WARN, check, path,
                         "damaged (" + CCheckContext::counted(fields.size(), "field", "fields") + ", a record has "
                             + std::to_string(CControlliUpdate::ENTRY_FIELDS) + "): the update skips it");
        } else if (kind == CControlliUpdate::ENTRY_UNSAFE) {
            context_.add(WARN, check, path,
                         std::string("year or file name would leave ") + CTreeLayout::STAGING_ROOT
                             + ", or year, address or file name holds a character the request cannot carry (a "
                               "control character, U+FFFE or U+FFFF): the update skips it as unsafe; correct the "
                               "record");
        }
        // Damaged and unsafe lines stop here too, after their warning, so they are neither counted
        // nor looked up on disk.
        if (kind != CControlliUpdate::ENTRY_DOWNLOAD) return;
        ++entries;
        // The update compares the module's size before and after the download: a size the
        // disk cannot give stops the whole update.
        const EFile local = CControlliUpdate::localFileOf(context_.workPath(), fields);
        const CFileAccess::Presence found = CFileAccess::presence(local, true);
        // A module that is merely absent gives no finding; only a look that fails does. The entry
        // has been counted by then, so it stays in the total.
        if (found.unknown()) {
            context_.add(FAIL, check, local,
                         std::string("cannot be looked at (") + std::strerror(found.error)
                             + "): the update cannot tell the module's size and fails; let the user of the runs "
                               "reach "
                             + local.getFolder());
        }
    };
    if (!CLineCheck::read(context_, "online catalogue", path, "the update fails", "the update skips it", take)) return;
    // Warnings on single lines don't withhold this OK: with four downloads and one damaged line it
    // reads "4 downloads" beside the warning.
    context_.add(OK, "online catalogue", path, CCheckContext::counted(entries, "download", "downloads"));
}

void CUpdateCheck::checkCarrier()
{
    const EFile carrier = context_.layout().carrier();
    if (!carrier.exists()) {
        // Without a catalogue there is nothing to fetch yet, so the missing carrier only warns;
        // the other carrier failure below is a FAIL in both cases.
        context_.add(onlineCatalogue_ ? FAIL : WARN, "carrier", carrier,
                     "missing" + context_.missingNote(carrier)
                         + ": the update mode needs it (the reference carrier is "
                           "share/quorvane/examples/carrier-hat.sh)");
    } else if (!CControlliUpdate::isRunnable(carrier)) {
        context_.add(FAIL, "carrier", carrier,
                     "not an executable file" + context_.linkNote(carrier) + ": make it executable (chmod +x)");
    } else if (!context_.judged("carrier", carrier)) {
        // The update never runs it.
    } else {
        context_.add(OK, "carrier", carrier, "");
    }
}
