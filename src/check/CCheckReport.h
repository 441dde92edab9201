#pragma once

#include "CFindings.h"

#include <functional>
#include <string>
#include <string_view>

// The report of `quorvane --check` on standard output: aligned lines of text, coloured for a
// terminal, or one JSON document.
class CCheckReport
{
public:
    // The findings as aligned lines (control bytes and broken UTF-8 shown escaped), the
    // verdicts coloured when `colour`, then the summary line when `summary`.
    static std::string text(const CFindings& findings, bool colour, bool summary);
    // The findings as one JSON array of objects of verdict, check, path and detail.
    static std::string json(const CFindings& findings);
    // The same, given to `out` a part at a time, so that a large report is never held whole.
    using Sink = std::function<void(std::string_view)>;
    static void text(const CFindings& findings, bool colour, bool summary, const Sink& out);
    static void json(const CFindings& findings, const Sink& out);
    // Whether the report on standard output is coloured: at a terminal, unless NO_COLOR is
    // set to something or TERM is "dumb".
    static bool colourWanted();

    // Past this, a path no longer widens the column of paths.
    static constexpr size_t PATH_COLUMN_LIMIT = 60;
};
