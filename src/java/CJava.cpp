#include "CJava.h"

#include "base/CCommand.h"
#include "base/CDataFile.h"
#include "base/CEventLog.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

const char* const CJava::DEFAULT_VERSION = "1.6.0_20";

namespace {

const char* const JAVA_PATTERN = "java/linux/%JAVAVER%/bin/java";
const char* const START_BANNER = "****************** Inizio Output JAVA Sogei ********************\n";
const char* const END_BANNER = "******************* Fine Output JAVA Sogei *********************\n";
const int TEMP_NAME_ATTEMPTS = 100;

// Creates the capture file under a fresh temporary name, never following or
// reusing an existing entry; readable by the running user only. -1 on failure.
int createCaptureFile(EFile& file)
{
    for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
        file.setTempFileName();
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

} // namespace

CJava::CJava(JavaType type, const std::string& base, const std::string& version)
{
    if (type != JAVA_INTERNAL) return;
    fileLog << "Crea oggetto Java Interno\n";
    const EFile candidate(base + XString(JAVA_PATTERN).replace("%JAVAVER%", version));
    if (candidate.exists()) {
        fileLog << "Assunto JAVA riportato da catalogo.\n";
        assign(candidate);
    } else {
        fileLog << "Assunto JAVA di default.\n";
        assign(base + XString(JAVA_PATTERN).replace("%JAVAVER%", DEFAULT_VERSION));
    }
}

bool CJava::run(const XString& args)
{
    return run(CJavaArguments(args));
}

bool CJava::run(const CJavaArguments& args)
{
    if (fileLog.fileLogActive) return runCaptured(args.words());
    return CCommand::run(*this, args.words());
}

bool CJava::runCaptured(const std::vector<std::string>& words)
{
    EFile output;
    const int fd = createCaptureFile(output);
    if (fd >= 0) {
        CCommand::run(*this, words, fd);
        close(fd);
    }
    if (!output.exists()) {
        fileLog << "File di output del comando Java '" + output + "' non trovato.\n";
        return true;
    }
    copyIntoLog(output);
    output.deleteFile();
    return true;
}

void CJava::copyIntoLog(const EFile& output)
{
    CDataFile file;
    if (!file.Open(output)) {
        fileLog << "Impossibile aprire il file di output del comando Java '" + output + "'.\n";
        return;
    }
    fileLog << START_BANNER;
    fileLog.DisableTimeRef();
    fileLog << "\n\n";
    fileLog.EnableTimeRef();
    while (!file.stream.eof() && !file.stream.fail()) {
        fileLog.DisableTimeRef();
        fileLog << "  " + file.ReadLn() + "\n";
        fileLog.EnableTimeRef();
    }
    fileLog.DisableTimeRef();
    fileLog << "\n\n";
    fileLog.EnableTimeRef();
    fileLog << END_BANNER;
    file.Close();
}
