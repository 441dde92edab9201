#pragma once

#include <string>

// The symbolic link nearest to an entry on its way down from the top of the tree: what a
// finding or a debug-log line names beside an entry that is missing, unreadable or not
// executable, so that a link (to a runtime that was never installed, say) is never taken
// for the entry itself.
class CSymbolicLink
{
public:
    // The link nearest to `path` among the entries below `top` on the way to it, `path`
    // itself included (only `path` when it does not lie below `top`); none when no entry
    // there is a link. The way is followed as written, up to the first entry that is not there.
    static CSymbolicLink nearest(const std::string& path, const std::string& top);

    bool found() const { return !path_.empty(); }
    // The link, by the path it was reached by; its text, as the link holds it.
    const std::string& path() const { return path_; }
    const std::string& target() const { return target_; }
    // Whether what the link finally names exists.
    bool resolves() const { return resolves_; }
    // Whether the link is the entry asked about, not a folder on the way to it.
    bool isEntry() const { return entry_; }

    // The debug log's line about the link: "Il collegamento simbolico '{link}' punta a
    // '{target}', che non esiste.\n" (", che esiste.\n" when it resolves); "" when none.
    std::string logLine() const;

private:
    std::string path_;
    std::string target_;
    bool resolves_ = false;
    bool entry_ = false;
};
