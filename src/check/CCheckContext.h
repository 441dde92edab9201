#pragma once

#include "CFindings.h"

#include "base/CTreeLayout.h"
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
    // A FAIL for a file the staging cannot read: `error` says why when it is a regular file,
    // else what stands there is said.
    void failToRead(const std::string& check, const std::string& path, const std::string& needed, int error);

    // What stands at `path`, looked at without opening it (a FIFO would block an open): empty
    // for a regular file, reached through links or not, else what it is.
    static std::string kindOf(const std::string& path);
    // What a finding says of an entry that should be a regular file and is not.
    static std::string notAFile(const std::string& kind);
    // "cannot be read (why)".
    static std::string cannotBeRead(int error);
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
