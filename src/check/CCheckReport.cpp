/*
 * Turns the list of findings into aligned text or JSON. The text is built in two passes: the first
 * escapes the fields and measures the columns, the second pads, colours and counts. Widths must be
 * known before the first line is written, and they must come from the escaped text because that is
 * what gets printed.
 */
#include "CCheckReport.h"

#include "CJsonWriter.h"

#include "base/XString.h"
#include "base/sys/CTerminal.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace {

// Terminal sequences for green, yellow and bold red; text() closes each with a reset.
const char* colourOf(CFindings::Verdict verdict)
{
    switch (verdict) {
    case CFindings::OK: return "\033[32m";
    case CFindings::WARN: return "\033[33m";
    default: return "\033[1;31m";
    }
}

} // namespace

std::string CCheckReport::text(const CFindings& findings, bool colour, bool summary)
{
    std::vector<CFindings::Finding> lines;
    size_t checkWidth = 0;
    size_t pathWidth = 0;
    for (const CFindings::Finding& finding : findings.all()) {
        lines.push_back(CFindings::Finding{finding.verdict, XString(finding.check).printable(),
                                           XString(finding.path).printable(), XString(finding.detail).printable()});
        checkWidth = std::max(checkWidth, lines.back().check.size());
        // A path of 80 bytes widens the column to 60 and no further, so one long path does not
        // push every detail to the right.
        pathWidth = std::max(pathWidth, std::min(lines.back().path.size(), PATH_COLUMN_LIMIT));
    }
    std::string out;
    // Indexed by the Verdict value itself, so a new verdict needs a larger array.
    size_t counts[3] = {0, 0, 0};
    for (const CFindings::Finding& finding : lines) {
        ++counts[finding.verdict];
        std::string verdict = CFindings::word(finding.verdict);
        // "ok" is padded to the four letters of "warn" before the colour goes in, because the
        // escape bytes would count as length.
        verdict.resize(4, ' ');
        if (colour) verdict.insert(0, colourOf(finding.verdict)).append("\033[0m");
        std::string line = verdict + "  " + finding.check;
        if (!finding.path.empty() || !finding.detail.empty()) {
            line += std::string(checkWidth - finding.check.size() + 2, ' ') + finding.path;
            if (!finding.detail.empty()) {
                // With a column of 20, a path of 12 gets 10 spaces. One longer than the column
                // gets 2; the test also keeps the unsigned subtraction from wrapping round.
                line += std::string(finding.path.size() < pathWidth ? pathWidth - finding.path.size() + 2 : 2, ' ')
                        + finding.detail;
            }
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    if (!summary) return out;
    return out + std::to_string(counts[CFindings::OK]) + " ok, " + std::to_string(counts[CFindings::WARN]) + " warn, "
           + std::to_string(counts[CFindings::FAIL]) + " FAIL\n";
}

std::string CCheckReport::json(const CFindings& findings)
{
    std::vector<CJsonWriter::Object> objects;
    for (const CFindings::Finding& finding : findings.all()) {
        // The fields go to the writer as found, without the printable() step of the text report.
        objects.push_back({{"verdict", CFindings::word(finding.verdict)},
                           {"check", finding.check},
                           {"path", finding.path},
                           {"detail", finding.detail}});
    }
    return CJsonWriter::array(objects);
}

bool CCheckReport::colourWanted()
{
    // An empty NO_COLOR counts as not set.
    const char* noColour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    return CTerminal::isTerminal(STDOUT_FILENO) && (noColour == nullptr || *noColour == '\0')
           && !(term != nullptr && std::string(term) == "dumb");
}
