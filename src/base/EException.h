#pragma once

#include <cstdint>
#include <exception>
#include <string>

// The start-up failure of the launcher. Its message goes to the system log when
// the exception is made and is not kept; only the code travels with it.
class EException : public std::exception
{
public:
    EException(const std::string& message, std::int32_t code);
    ~EException() override = default;

    // Writes one system-log entry (ident "quorvane", facility user, priority error);
    // the message is never taken as a format.
    static void writeSystemLog(const std::string& message);

    std::int32_t code;
};
