/*
 * Keeps the findings in order, each as a verdict and three places in a shared list of texts, and
 * logs each one as it is added. Texts are appended to that list and never changed or removed, so a
 * place stays valid. The list is a deque, whose elements stay put when it grows at the end; the
 * keys of `places_` rely on that.
 */
#include "CFindings.h"

#include "base/CEventLog.h"

#include <algorithm>

uint32_t CFindings::kept(const std::string& text)
{
    const auto known = places_.find(text);
    if (known != places_.end()) return known->second;
    const auto place = static_cast<uint32_t>(texts_->size());
    texts_->push_back(text);
    // The key must view the stored copy, not `text`, which may be gone after the call.
    places_.emplace(texts_->back(), place);
    return place;
}

// Checks do not enter `places_`, so a name that returns after another is stored again: A, A, B, A
// takes three places.
uint32_t CFindings::keptCheck(const std::string& check)
{
    if (lastCheck_ != UINT32_MAX && (*texts_)[lastCheck_] == check) return lastCheck_;
    lastCheck_ = static_cast<uint32_t>(texts_->size());
    texts_->push_back(check);
    return lastCheck_;
}

void CFindings::add(Verdict verdict, const std::string& check, const std::string& path, const std::string& detail)
{
    Finding finding;
    finding.texts_ = texts_.get();
    finding.verdict = verdict;
    finding.check_ = keptCheck(check);
    finding.path_ = kept(path);
    finding.detail_ = kept(detail);
    findings_.push_back(finding);
    log(finding);
}

void CFindings::log(const Finding& finding)
{
    if (!fileLog.outputEnabled) return;
    fileLog << "Verifica installazione : " + std::string(word(finding.verdict)) + " " + finding.check()
                   + (finding.path().empty() ? "" : " " + finding.path())
                   + (finding.detail().empty() ? "" : " - " + finding.detail()) + "\n";
}

// The range leaves out `to`, which must not exceed the number of findings. Path and detail keep
// their places, so no text but the check's is added.
void CFindings::repeat(size_t from, size_t to, const std::string& check)
{
    const uint32_t checked = keptCheck(check);
    for (size_t at = from; at < to; ++at) {
        Finding finding = findings_[at];
        finding.check_ = checked;
        findings_.push_back(finding);
        log(finding);
    }
}

bool CFindings::problemsSince(size_t from) const
{
    // A `from` past the end is brought back to it, which gives an empty range and false.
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
