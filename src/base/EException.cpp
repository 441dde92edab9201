/*
 * Sends the message to the system log while the exception is built, so even a swallowed failure
 * leaves a trace.
 */
#include "EException.h"

#include <syslog.h>

EException::EException(const std::string& message, std::int32_t code_) : code(code_)
{
    writeSystemLog(message);
}

void EException::writeSystemLog(const std::string& message)
{
    openlog("quorvane", LOG_NDELAY, LOG_USER);
    syslog(LOG_ERR, "%s", message.c_str());
    closelog();
}
