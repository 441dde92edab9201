/*
 * Reads a file line by line for a check, passing good lines to the caller's `take` and turning
 * what goes wrong into findings. `read` leads: it makes sure of a regular file, opens it, looks at
 * the first line's encoding, then goes on to the end. False means that a FAIL was added and `take`
 * was never called. True means the lines were gone through, perhaps with findings on some of them
 * or a cut part way.
 */
#include "CLineCheck.h"

#include "base/CDataFile.h"
#include "base/CPSFile.h"

using enum CFindings::Verdict;

// Has to come before the open, which would block on a FIFO.
bool CLineCheck::isAFile(CCheckContext& context, const std::string& check, const std::string& path,
                         const std::string& needed)
{
    const std::string kind = CCheckContext::kindOf(path);
    if (kind.empty()) return true;
    context.add(FAIL, check, path, CCheckContext::notAFile(kind) + context.linkNote(path) + ": " + needed);
    return false;
}

void CLineCheck::notOpened(CCheckContext& context, const std::string& check, const std::string& path,
                           const std::string& needed, int error)
{
    context.add(FAIL, check, path, CCheckContext::cannotBeRead(error) + context.linkNote(path) + ": " + needed);
}

// Foreign encodings other than UTF-16 give a WARN and true, so the reading goes on; UTF-16 gives a
// FAIL and false, which ends it.
bool CLineCheck::readsAsWritten(CCheckContext& context, const std::string& check, const std::string& path,
                                const std::string& needed, std::string_view firstLine)
{
    const std::string encoding = CPSFile::foreignEncoding(firstLine);
    if (encoding.empty()) return true;
    // In UTF-16 no record reads as written: a finding per line would say nothing more.
    const bool utf16 = encoding.rfind("UTF-16", 0) == 0;
    context.add(utf16 ? FAIL : WARN, check + " encoding", path,
                encoding + ": no reader matches what it holds"
                    + (utf16 ? ", no record reads as written: " + needed : "")
                    + "; save it without a byte-order mark in the host's 8-bit encoding");
    return !utf16;
}

// `line` is the one that could not be read; those before it have already been handed out.
void CLineCheck::cutAt(CCheckContext& context, const std::string& check, const std::string& path, size_t line)
{
    context.add(FAIL, check + " line " + std::to_string(line), path,
                "cannot be read (a read error): no record from here on is read");
}

void CLineCheck::tooLong(CCheckContext& context, const std::string& check, const std::string& path, size_t line,
                         const std::string& skipped)
{
    context.add(WARN, check + " line " + std::to_string(line), path,
                "damaged (longer than " + std::to_string(CDataFile::LINE_LIMIT) + " characters): " + skipped
                    + "; shorten it");
}

bool CLineCheck::read(CCheckContext& context, const std::string& check, const std::string& path,
                      const std::string& needed, const std::string& skipped, const Take& take)
{
    if (!isAFile(context, check, path, needed)) return false;
    CPSFile file;
    if (const CResult<void> opened = file.Open(path); !opened.ok()) {
        notOpened(context, check, path, needed, opened.failure().error);
        return false;
    }
    for (size_t line = 1;; ++line) {
        const CLineRead read = file.readPipedLine();
        if (read.isEnd()) return true;
        if (read.isTooLong()) {
            tooLong(context, check, path, line, skipped);
            continue;
        }
        // Still true, because the lines already taken stand and the FAIL tells of the rest.
        if (read.isStop()) {
            cutAt(context, check, path, line);
            return true;
        }
        // Comes before `take`, so that no line of a UTF-16 file reaches the caller.
        if (line == 1 && !readsAsWritten(context, check, path, needed, read.text())) return false;
        take(line, read.text());
    }
}
