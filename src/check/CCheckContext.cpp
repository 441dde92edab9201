#include "CCheckContext.h"

#include "base/CWriteAccess.h"
#include "base/XString.h"
#include "base/sys/CFileAccess.h"
#include "base/sys/Fd.h"

#include <cstring>
#include <sys/stat.h>
#include <utility>

CCheckContext::CCheckContext(EFile executable, const EFolder& workPath, bool switched)
    : executable_(std::move(executable)), layout_(workPath), switched_(switched)
{
}

bool CCheckContext::judged(const std::string& check, const std::string& path)
{
    const CWriteAccess::Verdict verdict = CWriteAccess::judge(path, workPath());
    if (verdict.ok()) return true;
    add(CFindings::FAIL, check, verdict.entry, CWriteAccess::finding(verdict));
    return false;
}

void CCheckContext::failToRead(const std::string& check, const std::string& path, const std::string& needed, int error)
{
    const std::string kind = kindOf(path);
    add(CFindings::FAIL, check, path,
        (kind.empty() ? cannotBeRead(error) : notAFile(kind))
            + (kind == "missing" ? ": " : ": the staging cannot read it; ") + needed);
}

std::string CCheckContext::kindOf(const std::string& path)
{
    const CFileAccess::Presence found = CFileAccess::presence(path, true);
    switch (found.kind) {
    case CFileAccess::Kind::REGULAR: return "";
    case CFileAccess::Kind::DIRECTORY: return "a folder";
    case CFileAccess::Kind::FIFO: return "a FIFO";
    case CFileAccess::Kind::SOCKET: return "a socket";
    case CFileAccess::Kind::MISSING:
    case CFileAccess::Kind::UNKNOWN: break;
    default: return "a device";
    }
    if (found.error != ENOENT) return std::string("cannot be looked at (") + std::strerror(found.error) + ")";
    return CFileAccess::presence(path, false).kind == CFileAccess::Kind::LINK ? "a symbolic link to nothing"
                                                                              : "missing";
}

std::string CCheckContext::notAFile(const std::string& kind)
{
    return kind.rfind("a ", 0) == 0 && kind != "a symbolic link to nothing" ? kind + ", not a file" : kind;
}

std::string CCheckContext::cannotBeRead(int error)
{
    return std::string("cannot be read (") + std::strerror(error) + ")";
}

std::string CCheckContext::age(std::time_t seconds)
{
    const bool ahead = seconds < 0;
    const std::time_t span = ahead ? -seconds : seconds;
    std::string text;
    const std::time_t minute = 60;
    const std::time_t hour = 60 * minute;
    const std::time_t day = 24 * hour;
    // Each unit rounded to the nearest.
    if (span < 2 * minute) text = std::to_string(span) + " s";
    else if (span < 2 * hour) text = std::to_string((span + minute / 2) / minute) + " min";
    else if (span < 2 * day) text = std::to_string((span + hour / 2) / hour) + " h";
    else text = std::to_string((span + day / 2) / day) + " days";
    return text + (ahead ? " in the future" : " ago");
}

std::string CCheckContext::counted(size_t count, const std::string& one, const std::string& many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string CCheckContext::upper(const std::string& text)
{
    XString value(text);
    value.toUpper();
    return value;
}

CCheckContext::Jar CCheckContext::readableJar(const std::string& path)
{
    Jar jar;
    if (!kindOf(path).empty()) return jar;
    const Fd file = CFileAccess::openForReading(path, jar.error);
    if (!file) return jar;
    struct stat status;
    jar.state = CFileAccess::statusOf(file, status) && status.st_size == 0 ? Jar::EMPTY : Jar::READABLE;
    return jar;
}
