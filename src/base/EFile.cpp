#include "EFile.h"

#include "CWriteAccess.h"
#include "EProcess.h"
#include "base/sys/CCommand.h"
#include "base/sys/CFileAccess.h"
#include "base/sys/CTemporaryFile.h"

#include <quorvane/Version.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <sys/stat.h>
#include <vector>

const char* const EFile::DESKTOP_OPENER = "/usr/bin/xdg-open";

namespace {

// The background form of run: the child is left to itself and nobody waits for it.
XString startInBackground(const CJudgedProgram& program, const std::vector<std::string>& arguments)
{
    CCommand::Options options;
    options.inheritInput = true;
    const pid_t child = CCommand::start(program, arguments, options);
    return XString(child > 0 ? std::to_string(child) : "0");
}

// A program of the machine, judged outside any tree: none when an untrusted writer could
// have written it.
std::optional<CJudgedProgram> machineProgram(const char* path)
{
    CResult<CJudgedProgram, CWriteAccess::Verdict> judged = CWriteAccess::program(path, std::string());
    if (!judged.ok()) return std::nullopt;
    return std::move(judged).value();
}

} // namespace

bool EFile::exists() const
{
    struct stat status;
    return CFileAccess::status(*this, status, true);
}

CResult<void> EFile::deleteFile() const
{
    int error = 0;
    if (!CFileAccess::removeFile(*this, error)) return CResultFailure{error, ""};
    return {};
}

CResult<void> EFile::setTempFileName()
{
    std::uint64_t random = 0;
    if (!CTemporaryFile::randomNumber(random)) return CResultFailure{0, ""};
    const std::time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char stamp[32];
    const size_t length = std::strftime(stamp, sizeof stamp, "%d%m%Y%H%M%S", &local);
    assign("/tmp/" + EProcess() + "-" + std::string(stamp, length) + std::to_string(random) + ".tmp");
    return {};
}

CResult<void> EFile::run(bool wait)
{
    // The opener is started without a shell: the document is its one argument, unchanged.
    const EFile opener(DESKTOP_OPENER);
    if (!opener.exists()) return CResultFailure{ENOENT, ""};
    // An opener that an untrusted writer could have written is not started.
    const std::optional<CJudgedProgram> judged = machineProgram(DESKTOP_OPENER);
    if (!judged) return CResultFailure{0, ""};
    const std::vector<std::string> arguments{*this};
    if (!wait) {
        if (startInBackground(*judged, arguments) == "0") return CResultFailure{0, ""};
        return {};
    }
    CCommand::Options options;
    options.inheritInput = true;
    CCommand::Ending ending;
    if (!CCommand::run(*judged, arguments, options, ending) || CCommand::cutShort(ending)) return CResultFailure{0, ""};
    return {};
}

XString EFile::getVersionFile() const
{
    const std::optional<XString> own = EProcess::ownExecutable();
    return own && *this == *own ? XString(QUORVANE_VERSION) : XString("0.0.0.0");
}

EFile EFile::absoluteFrom(const std::string& folder) const
{
    if (empty() || front() == '/' || folder.empty()) return *this;
    // Both "work" and "work/" turn "a.jar" into "work/a.jar".
    return EFile((folder.back() == '/' ? folder : folder + "/") + *this);
}

bool EFile::isSameFile(const std::string& other) const
{
    // Equal texts match even when nothing exists there.
    if (*this == other) return true;
    struct stat mine;
    struct stat theirs;
    // The entries themselves: a link is not the file it points to, removing it harms nothing.
    return CFileAccess::status(*this, mine, false) && CFileAccess::status(other, theirs, false)
           && mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

XString EFile::getFileName() const
{
    const size_type slash = rfind('/');
    // A path ending in '/' has no last part and comes back whole, not empty.
    if (slash == npos || slash + 1 == size()) return *this;
    return substr(slash + 1);
}

XString EFile::getFolder() const
{
    const size_type slash = rfind('/');
    if (slash == npos) return XString();
    // The slash is dropped, so "/a.txt" gives an empty folder, just as a bare "a.txt" does.
    return substr(0, slash);
}

XString EFile::getExtension() const
{
    const size_type dot = rfind('.');
    if (dot == npos) return XString();
    const size_type slash = rfind('/');
    // The dot belongs to a folder name, as in "/opt/v1.2/tool".
    if (slash != npos && dot < slash) return XString();
    // An extension needs two characters or more: "a.so" gives "so", but "a.c" gives nothing.
    if (size() - dot - 1 < 2) return XString();
    return substr(dot + 1);
}

XString EFile::shellQuote(const std::string& word)
{
    XString quoted("'");
    for (const char c : word) {
        // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
        // added and the quoting reopened: it's becomes 'it'\''s'.
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    quoted += "'";
    return quoted;
}
