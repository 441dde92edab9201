#include "CEventLog.h"

#include "base/sys/CFileAccess.h"
#include "base/sys/CInterruption.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

// The two logs of the running program, constructed in this order before main and destroyed
// in the reverse order after it.
CEventLog fileLog;
CFileWriter fileTelematicoLog;

namespace {

const mode_t LOG_MODE = 0600;

// The line about a stop signal goes into the debug log as the signal's step ends or as the
// run first asks: the floor that catches the signal writes it through here, since it
// links nothing above it. Set before main, before any signal can be caught.
void writeStopLine(const std::string& line)
{
    fileLog << line;
}
[[maybe_unused]] const bool stopLinesWritten = (CInterruption::writeStopLinesWith(writeStopLine), true);

// Opens the log without following a link and accepts only our own regular file with
// no other name; truncates it only then. Returns the descriptor, or an empty Fd.
Fd openOwnLogFile(const std::string& path)
{
    Fd fd = CFileAccess::openForWriting(path, O_WRONLY | O_CREAT, LOG_MODE);
    if (!fd) return fd;
    struct stat status;
    if (!CFileAccess::statusOf(fd, status) || !S_ISREG(status.st_mode) || status.st_uid != geteuid()
        || status.st_nlink != 1) {
        return Fd();
    }
    // It holds what Java printed about the taxpayer: nobody else may read it, whatever an
    // older file of the same name allowed.
    if ((status.st_mode & 077) != 0 && !CFileAccess::changeMode(fd, status.st_mode & 0700)) return Fd();
    if (!CFileAccess::emptyFile(fd)) return Fd();
    return fd;
}

} // namespace

CEventLog::~CEventLog()
{
    logFile.Close();
}

const std::string& CEventLog::timeStamp()
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const std::time_t now = std::time(nullptr);
    if (now == stampSecond_) return stamp_;
    struct tm local;
    localtime_r(&now, &local);
    char buffer[80];
    const size_t length = strftime_l(buffer, sizeof buffer, "<%x-%X>", &local, cLocale);
    stamp_.assign(buffer, length);
    stampSecond_ = now;
    return stamp_;
}

void CEventLog::EnablepFileLog(std::string name)
{
    const std::string path = FOLDER + name;
    // The descriptor that was checked is the one written: the file is never reopened by name.
    if (!logFile.Adopt(openOwnLogFile(path))) {
        *this << "Impossibile aprire il file di log " + path + "\n";
        return;
    }
    logFileName = path;
    fileLogActive = true;
}

void CEventLog::EnableConsole()
{
    fileLogActive = false;
    logFile.Close();
}

CEventLog& CEventLog::operator<<(const std::string& text)
{
    if (!outputEnabled) return *this;
    if (!fileLogActive) {
        // Through the C library's standard output, whose buffer goes out at once: what else
        // the process wrote there keeps its order. A standard output that takes nothing
        // loses the log, as it always did.
        static_cast<void>(std::fwrite(text.data(), 1, text.size(), stdout));
        static_cast<void>(std::fflush(stdout));
    } else if (timeRefEnabled) {
        logFile.Write(timeStamp());
        logFile.Write(text);
    } else {
        logFile.Write(text);
    }
    return *this;
}

void CEventLog::WriteError()
{
    const char* message = "";
    switch (errno) {
    case EINTR: message = "A signal interrupted the recv() call."; break;
    case EBADF: message = "Il socket \xC3\xA8 un puntatore non valido!"; break;
    case EAGAIN: message = "s is nonblocking and recv() would block."; break;
    case EFAULT: message = "buf is an invalid pointer."; break;
    case EINVAL:
        message = "The socket was not bound using bind(), or an invalid flag was specified, or len was 0 or negative.";
        break;
    case ENOTSOCK: message = "s is not a socket descriptor."; break;
    case EMSGSIZE: message = "The message was too large to fit the specified buffer."; break;
    case EOPNOTSUPP: message = "MSG_OOB was specified on socket that does not support out of band data."; break;
    case ENETDOWN: message = "The network subsystem has failed."; break;
    case ENETRESET: message = "The connection is broken; the remote host reset."; break;
    case ECONNABORTED: message = "The virtual circuit was aborted because of a timeout or other failure."; break;
    case ECONNRESET:
        message = "The virtual circuit was reset by the remote host executing a hard or abortive close.";
        break;
    case ENOTCONN: message = "The socket is not connected."; break;
    case ESHUTDOWN: message = "The socket has been shut down."; break;
    case ETIMEDOUT: message = "The connection has been dropped because of a network failure."; break;
    default: break;
    }
    *this << std::string("<CEventLog/WriteError> ") + message;
}

void writeReport(const std::string& path, const std::string& text)
{
    if (fileTelematicoLog.Create(path, false)) {
        fileTelematicoLog.WriteLn(text);
        fileTelematicoLog.Close();
    }
}
