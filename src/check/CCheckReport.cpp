/*
 * Writes the findings as aligned text or as a JSON array, and tells whether the text is to be
 * coloured. The work is done by the two overloads that take a Sink; the overloads that return a
 * string call them with a sink that appends, so both ways give the same bytes. Text goes over the
 * findings twice, for the column widths and then for the lines, while JSON needs one pass.
 */
#include "CCheckReport.h"

#include "CJsonWriter.h"

#include "base/XString.h"
#include "base/sys/CTerminal.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace {

const char* colourOf(CFindings::Verdict verdict)
{
    switch (verdict) {
    case CFindings::OK: return "\033[32m";
    case CFindings::WARN: return "\033[33m";
    default: return "\033[1;31m";
    }
}

} // namespace

void CCheckReport::text(const CFindings& findings, bool colour, bool summary, const Sink& out)
{
    // The widths of the columns first, then each line: the findings are made printable twice
    // rather than kept twice.
    size_t checkWidth = 0;
    size_t pathWidth = 0;
    // Widths are taken from the printable form, since escaping can lengthen a text. A path counts
    // for at most PATH_COLUMN_LIMIT: with paths of 10 and 80 characters the column is 60 wide.
    for (const CFindings::Finding& finding : findings.all()) {
        checkWidth = std::max(checkWidth, XString(finding.check()).printable().size());
        pathWidth = std::max(pathWidth, std::min(XString(finding.path()).printable().size(), PATH_COLUMN_LIMIT));
    }
    // Indexed by the verdict itself (OK 0, WARN 1, FAIL 2), so a further verdict needs a larger
    // array.
    size_t counts[3] = {0, 0, 0};
    std::string line;
    for (const CFindings::Finding& finding : findings.all()) {
        ++counts[finding.verdict];
        const std::string check = XString(finding.check()).printable();
        const std::string path = XString(finding.path()).printable();
        const std::string detail = XString(finding.detail()).printable();
        line = CFindings::word(finding.verdict);
        // "ok" is padded to the four characters of "warn" and "FAIL". This comes before the
        // colouring, whose escape bytes would otherwise count as width.
        line.resize(4, ' ');
        if (colour) line.insert(0, colourOf(finding.verdict)).append("\033[0m");
        line += "  " + check;
        if (!path.empty() || !detail.empty()) {
            // A finding with a detail but no path still gets the blanks of the path column, so its
            // detail lines up with the others.
            line += std::string(checkWidth - check.size() + 2, ' ') + path;
            if (!detail.empty()) {
                // The comparison keeps the unsigned subtraction from wrapping when a path is
                // longer than the column; such a path is followed by two blanks.
                line += std::string(path.size() < pathWidth ? pathWidth - path.size() + 2 : 2, ' ') + detail;
            }
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        line += '\n';
        out(line);
    }
    if (!summary) return;
    out(std::to_string(counts[CFindings::OK]) + " ok, " + std::to_string(counts[CFindings::WARN]) + " warn, "
        + std::to_string(counts[CFindings::FAIL]) + " FAIL\n");
}

std::string CCheckReport::text(const CFindings& findings, bool colour, bool summary)
{
    std::string out;
    text(findings, colour, summary, [&out](std::string_view part) { out += part; });
    return out;
}

void CCheckReport::json(const CFindings& findings, const Sink& out)
{
    // The layout of CJsonWriter::array, one object at a time.
    bool first = true;
    out("[");
    for (const CFindings::Finding& finding : findings.all()) {
        const CJsonWriter::Object object{{"verdict", CFindings::word(finding.verdict)},
                                         {"check", finding.check()},
                                         {"path", finding.path()},
                                         {"detail", finding.detail()}};
        // Of the array's text, one byte goes at the front and three at the end. The line end
        // before the object stays, so the comma lands right behind the object before it.
        std::string text = CJsonWriter::array({object});
        // "[\n  {...}\n]\n": the object alone, after the separator of its place.
        text = text.substr(1, text.size() - 4);
        out((first ? "" : ",") + text);
        first = false;
    }
    // Without findings the output is "[]" and a line end.
    out(first ? "]\n" : "\n]\n");
}

std::string CCheckReport::json(const CFindings& findings)
{
    std::string out;
    json(findings, [&out](std::string_view part) { out += part; });
    return out;
}

bool CCheckReport::colourWanted()
{
    const char* noColour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    // An empty NO_COLOR counts as not set, and a missing TERM does not turn colour off.
    return CTerminal::isTerminal(STDOUT_FILENO) && (noColour == nullptr || *noColour == '\0')
           && !(term != nullptr && std::string(term) == "dumb");
}
