/*
 * Lists the entries from below the top down to the path, then looks at each in turn and keeps the
 * last link met.
 */
#include "CSymbolicLink.h"

#include "base/sys/CFileAccess.h"

#include <vector>

CSymbolicLink CSymbolicLink::nearest(const std::string& path, const std::string& top)
{
    std::string entry = path;
    while (entry.size() > 1 && entry.back() == '/') entry.pop_back();
    // The entries on the way: each folder below the top, then the entry itself.
    std::vector<std::string> way;
    if (!top.empty() && entry.size() > top.size() && entry.compare(0, top.size(), top) == 0) {
        for (size_t slash = entry.find('/', top.size()); slash != std::string::npos;
             slash = entry.find('/', slash + 1)) {
            // With top "/t", "/t//a/b" yields "/t//a" here: the top's own slash and the second of
            // a doubled pair are skipped.
            if (slash > top.size() && entry[slash - 1] != '/') way.push_back(entry.substr(0, slash));
        }
    }
    way.push_back(entry);
    CSymbolicLink link;
    for (const std::string& passed : way) {
        const CFileAccess::Presence found = CFileAccess::presence(passed, false);
        // Below a dangling link nothing is present, so the walk stops with that link still held.
        if (!found.present()) break;
        if (found.kind != CFileAccess::Kind::LINK) continue;
        std::string target;
        if (!CFileAccess::readLink(passed, target)) continue;
        link.path_ = passed;
        link.target_ = target;
        link.resolves_ = CFileAccess::presence(passed, true).present();
        // Rewritten for each link, so a folder link found earlier does not decide the answer.
        link.entry_ = passed == entry;
    }
    return link;
}

std::string CSymbolicLink::logLine() const
{
    if (!found()) return std::string();
    return "Il collegamento simbolico '" + path_ + "' punta a '" + target_ + "'"
           + (resolves_ ? ", che esiste.\n" : ", che non esiste.\n");
}
