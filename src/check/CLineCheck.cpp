#include "CLineCheck.h"

#include "base/CDataFile.h"
#include "base/CPSFile.h"

#include <cerrno>

using enum CFindings::Verdict;

bool CLineCheck::read(CCheckContext& context, const std::string& check, const std::string& path,
                      const std::string& needed, const Take& take)
{
    const std::string kind = CCheckContext::kindOf(path);
    CPSFile file;
    if (!kind.empty()) {
        context.add(FAIL, check, path, CCheckContext::notAFile(kind) + ": " + needed);
        return false;
    }
    if (!file.Open(path)) {
        const int error = errno;
        context.add(FAIL, check, path, CCheckContext::cannotBeRead(error) + ": " + needed);
        return false;
    }
    char spill[CDataFile::LINE_BUFFER];
    for (size_t line = 1;; ++line) {
        std::string_view text;
        if (!file.readPipedLine(spill, &text)) {
            if (file.stream.bad() || !file.stream.eof()) {
                context.add(FAIL, check + " line " + std::to_string(line), path,
                            file.stream.bad() ? "cannot be read (a read error): no record from here on is read"
                                              : "longer than " + std::to_string(CDataFile::LINE_BUFFER - 1)
                                                    + " characters: no record from here on is read; shorten or "
                                                      "remove it");
            }
            return true;
        }
        const std::string encoding = line == 1 ? CPSFile::foreignEncoding(text) : std::string();
        if (!encoding.empty()) {
            // In UTF-16 no record reads as written: a finding per line would say nothing more.
            const bool utf16 = encoding.rfind("UTF-16", 0) == 0;
            context.add(utf16 ? FAIL : WARN, check + " encoding", path,
                        encoding + ": no reader matches what it holds"
                            + (utf16 ? ", no record reads as written: " + needed : "")
                            + "; save it without a byte-order mark in the host's 8-bit encoding");
            if (utf16) return false;
        }
        take(line, text);
    }
}
