/*
 * Sends a start-up failure to standard error, then through writeSystemLog, which opens and closes
 * the log around each entry.
 */
#include "EException.h"

#include "base/sys/Fd.h"

#include <syslog.h>
#include <unistd.h>

void EException::report() const
{
    Fd::writeAll(STDERR_FILENO, message_ + "\n");
    writeSystemLog(message_);
}

void EException::writeSystemLog(const std::string& message)
{
    openlog("quorvane", LOG_NDELAY, LOG_USER);
    syslog(LOG_ERR, "%s", message.c_str());
    closelog();
}
