#pragma once

#include "CResult.h"
#include "XString.h"

// A file named by its path, exactly as the caller gave it; '/' is the only
// separator and the last '.' marks the extension. Holds no open file.
class EFile : public XString
{
public:
    EFile() = default;
    EFile(const std::string& path) : XString(path) {}
    EFile(const char* path) : XString(path) {}
    ~EFile() override = default;

    EFile(const EFile&) = default;
    EFile(EFile&&) = default;
    EFile& operator=(const EFile&) = default;
    EFile& operator=(EFile&&) = default;

    // Whether a status query succeeds. Only for a decision whose "false" leads to a failure
    // anyway (an executable, a runtime, an input that is not there); every other decision
    // asks CFileAccess::presence, which can say "unknown".
    bool exists() const;
    // Removes the entry itself (a link, not what it names; never a folder); fails with the
    // errno of the removal.
    CResult<void> deleteFile() const;
    // Replaces the path by a fresh name in /tmp, "/tmp/{pid}-{time}{random}.tmp", whose last
    // part comes from the kernel's random source; creates no file. Fails when no random
    // number can be had.
    CResult<void> setTempFileName();

    // Opens the file with the desktop opener, the path being its one argument. Fails when the
    // opener is not there, an untrusted writer could have written it or it cannot be started;
    // with `wait`, also when it ended by a signal or a stop signal cut it short. Nothing of it
    // has words of its own.
    CResult<void> run(bool wait);

    // The release of quorvane for the running executable as the launcher located it
    // (EProcess::ownExecutable), character for character; "0.0.0.0" for any other path.
    XString getVersionFile() const;
    XString getFileName() const;
    XString getFolder() const;
    XString getExtension() const;

    // The path made absolute against `folder`: unchanged when it is empty or absolute
    // (or `folder` is empty), otherwise `folder`, "/" and the path. Nothing is normalised.
    EFile absoluteFrom(const std::string& folder) const;

    // Whether `other` names this very file: the same text, or the same directory entry
    // (device and inode, links not followed), so that removing one would remove the other.
    bool isSameFile(const std::string& other) const;

    // `word` quoted for the shell so that it stays one word whatever it holds.
    static XString shellQuote(const std::string& word);

    static const char* const DESKTOP_OPENER;
};
