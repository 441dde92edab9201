#pragma once

#include <stdexcept>
#include <string>

// A failure that the user is told about: it carries the message text, and the operation
// that owns it (an engine run, the update, a mode) writes it into its report. It travels
// from the step that meets it up to that operation's end, never further.
class CFailure : public std::runtime_error
{
public:
    explicit CFailure(const std::string& message) : std::runtime_error(message) {}
};
