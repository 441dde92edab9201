#pragma once

#include "CFindings.h"

#include "base/CTreeLayout.h"
#include "base/CWriteAccess.h"
#include "base/EFile.h"

#include <ctime>
#include <string>

// What every check of `quorvane --check` works with: the tree looked at, the findings so
// far, and what a finding says of one entry.
class CCheckContext
{
public:
    CCheckContext(EFile executable, const EFolder& workPath, bool switched);

    const EFile& executable() const { return executable_; }
    const CTreeLayout& layout() const { return layout_; }
    const EFolder& workPath() const { return layout_.workPath(); }
    // Root has made this process the user named by --user.
    bool switched() const { return switched_; }
    CFindings& findings() { return findings_; }
    const CFindings& findings() const { return findings_; }

    void add(CFindings::Verdict verdict, const std::string& check, const std::string& path, const std::string& detail)
    {
        findings_.add(verdict, check, path, detail);
    }
    // Whether the entry passes the runs' rule of who may write what they use; a FAIL when not.
    bool judged(const std::string& check, const std::string& path);
    // The FAILs of a refusal: one for each untrusted writer, by name and number, with the fix.
    void refused(const std::string& check, const CWriteAccess::Verdict& verdict);
    // A FAIL for a file the staging cannot read: `error` says why when it is a regular file,
    // else what stands there is said.
    void failToRead(const std::string& check, const std::string& path, const std::string& needed, int error);

    // Beside an entry that is missing, unreadable or not executable: the symbolic link nearest
    // to it on its way from the working path, " (through {link}, a symbolic link to {target},
    // which exists)" or "…, which does not exist)", or the entry itself when it is a link that
    // resolves, " (a symbolic link to {target})"; "" when there is none, and for an entry that
    // is a link to nothing, which `kindOf` tells.
    std::string linkNote(const std::string& path) const;
    // Beside an entry found missing: " (a symbolic link to {target}, which does not exist)"
    // when the entry is such a link, else its `linkNote`.
    std::string missingNote(const std::string& path) const;

    // What stands at `path`, looked at without opening it (a FIFO would block an open): empty
    // for a regular file, reached through links or not, else what it is ("missing", "a
    // folder", "a symbolic link to {target}, which does not exist", ...).
    static std::string kindOf(const std::string& path);
    static constexpr const char* DANGLING_LINK = "a symbolic link to ";
    // What a finding says of an entry that should be a regular file and is not.
    static std::string notAFile(const std::string& kind);
    // "cannot be read (why)".
    static std::string cannotBeRead(int error);

    // What a finding says of a folder that the user of the runs cannot write in, in the form
    // of the world-writable lines. For a folder that refuses that user (`why` from
    // EFolder::readiness), `facts` is `why` with the folder's owner and mode and who that
    // user is, and `fix` the change that lets the user in: chmod u+w for the user's own
    // folder, chmod g+w for a folder of one of the user's groups (with umask 002 in a tree
    // shared through a group), chown otherwise; for one on a read-only file system, `fix` is
    // to mount it read-write; for anything else, `facts` is `why` and `fix` is empty.
    struct Unwritable
    {
        std::string facts;
        std::string fix;
        // The fix, or `otherwise` when there is none.
        std::string fixOr(const std::string& otherwise) const { return fix.empty() ? otherwise : fix; }
    };
    static Unwritable unwritable(const std::string& folder, const std::string& why);
    // Who the user of the runs is, as the findings name it: "www-data (uid 33)", "uid 1234".
    static std::string userOfTheRuns();
    // How long ago something was last changed, "45 s ago", "3 min ago", "2 h ago", "4 days
    // ago", or for a time stamp ahead of this clock "2 h in the future".
    static std::string age(std::time_t seconds);
    // "1 file", "2 files".
    static std::string counted(size_t count, const std::string& one, const std::string& many);
    static std::string upper(const std::string& text);

    // Whether a JAR is a non-empty file this user can open: READABLE, EMPTY, or UNREADABLE
    // with why in `error` (0 when it is no regular file, which `kindOf` then tells).
    struct Jar
    {
        enum State { READABLE, EMPTY, UNREADABLE };
        State state = UNREADABLE;
        int error = 0;
    };
    static Jar readableJar(const std::string& path);

private:
    EFile executable_;
    CTreeLayout layout_;
    bool switched_ = false;
    CFindings findings_;
};
