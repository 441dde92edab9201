/*
 * Keeps the findings in a list that only grows, so a caller can note size(), run a check and ask
 * problemsSince what it added.
 */
#include "CFindings.h"

#include "base/CEventLog.h"

#include <algorithm>

void CFindings::add(Verdict verdict, const std::string& check, const std::string& path, const std::string& detail)
{
    findings_.push_back(Finding{verdict, check, path, detail});
    fileLog << "Verifica installazione : " + std::string(word(verdict)) + " " + check + (path.empty() ? "" : " " + path)
                   + (detail.empty() ? "" : " - " + detail) + "\n";
}

bool CFindings::problemsSince(size_t from) const
{
    // A `from` beyond the end is cut to the end, which leaves nothing to look at and gives false.
    // Warnings count as problems here, unlike in anyFail.
    return std::any_of(findings_.begin() + static_cast<std::ptrdiff_t>(std::min(from, findings_.size())),
                       findings_.end(), [](const Finding& finding) { return finding.verdict != OK; });
}

bool CFindings::anyFail() const
{
    return std::any_of(findings_.begin(), findings_.end(),
                       [](const Finding& finding) { return finding.verdict == FAIL; });
}

const char* CFindings::word(Verdict verdict)
{
    switch (verdict) {
    case WARN: return "warn";
    case FAIL: return "FAIL";
    default: return "ok";
    }
}
