#pragma once

#include <cstdint>
#include <string>
#include <utility>

// The start-up failure of the launcher, a value that the launcher's start-up answers with
// (CResult<int, EException>): its message and the code it ends with. Nothing is written when
// it is made; the launcher reports it once, as it ends.
class EException
{
public:
    EException(std::string message, std::int32_t code) : message_(std::move(message)), code_(code) {}

    const std::string& message() const { return message_; }
    std::int32_t code() const { return code_; }

    // Tells a person at a terminal and the system log: the message and a line end on standard
    // error, then one system-log entry of the message.
    void report() const;

    // Writes one system-log entry (ident "quorvane", facility user, priority error);
    // the message is never taken as a format.
    static void writeSystemLog(const std::string& message);

private:
    std::string message_;
    std::int32_t code_;
};
