#include "CJava.h"

#include "base/CDataFile.h"
#include "base/CEventLog.h"
#include "base/CSymbolicLink.h"
#include "base/CTreeLayout.h"
#include "base/CWriteAccess.h"
#include "base/sys/CCommand.h"
#include "base/sys/CFileAccess.h"
#include "base/sys/CInterruption.h"
#include "base/sys/CTemporaryFile.h"

#include <chrono>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const CJava::DEFAULT_VERSION = "1.6.0_20";

namespace {

const char* const START_BANNER = "****************** Inizio Output JAVA Sogei ********************\n";
const char* const END_BANNER = "******************* Fine Output JAVA Sogei *********************\n";
// The copied output goes to the log in blocks of about this size; a line longer than a part
// is taken in parts, so that no line is ever held whole.
const size_t LOG_BLOCK = size_t{256} * 1024;
const size_t LINE_PART = size_t{64} * 1024;

const char* const NO_NAME = "Impossibile definire il nome di un file temporaneo!";
// Whoever calls run: a runtime that another user could have written is not started.
const char* const REFUSED = "Il motore di JAVA '{java}' non viene eseguito: potrebbe averlo scritto un altro utente!\n";
const char* const CAPTURE_FOLDER = "/tmp";
// What a runtime maps or opens below its home as it starts and before it loads a class of
// the module, as `strace -f -e trace=openat,execve` showed it for `java -version` and for a
// control module's run with the test tree's OpenJDK 17: the launcher's library (through the
// executable's "../lib"), the choice of the virtual machine and the machine itself with its
// class-data archive, the module image and its reader, the core libraries and the ones the
// class loading takes (zip, nio, net). An older runtime lacks some of these names: a name
// that is not there is no file to load, and every folder on the way to it is still judged.
const char* const RUNTIME_FILES[] = {
    "lib/libjli.so",    "lib/jvm.cfg",   "lib/server/libjvm.so", "lib/server/classes.jsa",
    "lib/libjimage.so", "lib/modules",   "lib/libjava.so",       "lib/libjsvml.so",
    "lib/libzip.so",    "lib/libnio.so", "lib/libnet.so",
};

// Takes the capture's name away, trying a second time when the first fails; the name is
// cleared once it is gone.
void removeName(std::string& name)
{
    if (name.empty()) return;
    if (CFileAccess::removeFile(name) || CFileAccess::removeFile(name)) name.clear();
}

} // namespace

CJava::Runtime CJava::internalRuntime(const std::string& base, const std::string& version)
{
    const CTreeLayout layout{EFolder(base)};
    const EFile candidate = layout.javaRuntime(version);
    // Only a runtime that is certainly not there gives way to the default one.
    if (CFileAccess::presence(candidate, true).absent()) return Runtime{layout.javaRuntime(DEFAULT_VERSION), true};
    return Runtime{candidate, false};
}

CJava::CJava(const std::string& base, const std::string& version) : base_(base)
{
    fileLog << "Crea oggetto Java Interno\n";
    const Runtime runtime = internalRuntime(base, version);
    const bool fallback = runtime.fallback;
    assign(runtime.path);
    fileLog << (fallback ? "Assunto JAVA di default.\n" : "Assunto JAVA riportato da catalogo.\n");
    // A runtime of the catalogue's version that is a link to nothing is why the default was taken.
    if (fallback) {
        const std::string line =
            CSymbolicLink::nearest(CTreeLayout(EFolder(base)).javaRuntime(version), base).logLine();
        if (!line.empty()) fileLog << line;
    }
}

void CJava::logLink() const
{
    const std::string line = CSymbolicLink::nearest(*this, base_).logLine();
    if (!line.empty()) fileLog << line;
}

CResult<void> CJava::run(const XString& args)
{
    return run(CJavaArguments(args));
}

std::vector<std::string> CJava::runtimeFiles(const std::string& java)
{
    const CResult<std::string> found = CWriteAccess::resolve(java);
    if (!found.ok()) return {};
    const std::string& resolved = found.value();
    // Java takes its home from where its executable finally is: two folders up.
    const size_t bin = resolved.rfind('/');
    const size_t home = bin == std::string::npos || bin == 0 ? std::string::npos : resolved.rfind('/', bin - 1);
    if (home == std::string::npos) return {};
    std::vector<std::string> files;
    for (const char* file : RUNTIME_FILES) files.push_back(resolved.substr(0, home + 1) + file);
    return files;
}

CResult<CJudgedProgram, CWriteAccess::Verdict> CJava::judge(const std::string& java, const std::string& top,
                                                            const std::vector<std::string>& classPath)
{
    std::vector<std::string> loaded = runtimeFiles(java);
    loaded.insert(loaded.end(), classPath.begin(), classPath.end());
    return CWriteAccess::program(java, top, loaded);
}

CResult<void, CWriteAccess::Verdict> CJava::judgeFor(const std::vector<std::string>& classPath)
{
    classPath_ = classPath;
    const CResult<CJudgedProgram, CWriteAccess::Verdict> java = judge(*this, base_, classPath_);
    if (!java.ok()) return java.failure();
    return {};
}

CResult<void> CJava::run(const CJavaArguments& args)
{
    // Java that a signal kept from starting (or that could not get its capture) was cut short
    // as much as one the signal ended.
    ending_ = CCommand::Ending();
    ending_.interrupted = CInterruption::interrupted();
    const CResult<CJudgedProgram, CWriteAccess::Verdict> judged = judge(*this, base_, classPath_);
    if (!judged.ok()) {
        fileLog << XString(REFUSED).replace("{java}", *this);
        return CResultFailure{judged.failure().error, ""};
    }
    const CJudgedProgram* java = &judged.value();
    if (fileLog.fileLogActive) return runCaptured(*java, args.words());
    CCommand::Options options;
    options.reportStartFailure = true;
    if (!CCommand::run(*java, args.words(), options, ending_)) {
        logLink();
        return CResultFailure{0, ""};
    }
    return {};
}

CResult<void> CJava::runCaptured(const CJudgedProgram& java, const std::vector<std::string>& words)
{
    // The capture is made by the launcher itself and held by its descriptor only: it is
    // unnamed, so that nothing is left in /tmp whatever ends the launcher, and only that
    // file is ever read or copied into the log. A name of the usual pattern is still drawn:
    // the log lines about the capture give it.
    EFile output;
    if (!output.setTempFileName().ok()) {
        fileLog << NO_NAME;
        return CResultFailure{0, ""};
    }
    std::string named; // the capture's name, as long as it has one
    Fd capture = CFileAccess::createUnnamed(CAPTURE_FOLDER, 0600);
    if (!capture) {
        // A file system without unnamed files: a named one, created exclusively, whose name
        // goes at once.
        bool drawn = true;
        capture = CTemporaryFile::create(
            [&output, &drawn](std::string& name) {
                if (!drawn && !output.setTempFileName().ok()) return false;
                drawn = false;
                name = output;
                return true;
            },
            0600, named);
        if (!capture) {
            fileLog << NO_NAME;
            return CResultFailure{0, ""};
        }
        removeName(named);
    }
    CCommand::Options options;
    options.outputFd = capture.get();
    options.reportStartFailure = true;
    // Whether it was started is asked once its capture is in the log.
    const bool started = CCommand::run(java, words, options, ending_);

    // The descriptor held is the capture: it cannot vanish, and no other file can take its place.
    struct stat status;
    if (!CFileAccess::statusOf(capture, status)) {
        fileLog << "File di output del comando Java '" + output + "' non trovato.\n";
    } else {
        copyIntoLog(std::move(capture), output);
    }
    removeName(named);
    if (started) return {};
    logLink();
    return CResultFailure{0, ""};
}

void CJava::copyIntoLog(Fd capture, const EFile& output)
{
    CDataFile file;
    if (lseek(capture.get(), 0, SEEK_SET) != 0 || !file.Adopt(std::move(capture), std::ios_base::in).ok()) {
        fileLog << "Impossibile aprire il file di output del comando Java '" + output + "'.\n";
        return;
    }
    fileLog << START_BANNER;
    int error = 0;
    {
        // The copied lines carry no stamps and go to the log in large blocks, a line of any
        // length whole. Every line, and the text after the last line end, is indented by two
        // blanks.
        const CEventLog::WithoutStamps plain(fileLog);
        std::string block = "\n\n";
        block.reserve(LOG_BLOCK + LINE_PART + 8);
        bool lineStart = true;    // the next text begins a line
        bool afterLineEnd = true; // the output so far is empty or ends with a line end
        for (;;) {
            const CLineRead read = file.ReadLnPart(LINE_PART);
            if (read.isEnd()) {
                if (afterLineEnd) block += "  \n";
                break;
            }
            if (read.isStop()) {
                // The copy ends where the capture could no longer be read.
                error = read.error();
                if (!lineStart) block += '\n';
                break;
            }
            if (lineStart) block += "  ";
            block += read.text();
            lineStart = !read.continues();
            if (lineStart) {
                block += '\n';
                afterLineEnd = read.lineEnd();
            }
            if (block.size() >= LOG_BLOCK) {
                fileLog << block;
                block.clear();
            }
        }
        block += "\n\n";
        fileLog << block;
    }
    fileLog << END_BANNER;
    if (error != 0) {
        fileLog << "Impossibile leggere per intero il file di output del comando Java '" + output + "' ("
                       + std::strerror(error) + ").\n";
    }
    file.Close();
}

CResult<std::string> CJava::askVersion(const std::string& java, const std::string& top, int seconds)
{
    const CResult<CJudgedProgram, CWriteAccess::Verdict> runtime = judge(java, top, {});
    if (!runtime.ok()) {
        const CWriteAccess::Verdict& verdict = runtime.failure();
        return CResultFailure{verdict.error, CWriteAccess::findings(verdict, nullptr).front()};
    }
    CResult<std::string> output = ask(runtime.value(), {"-version"}, seconds);
    if (!output.ok()) return output;
    return output.value().substr(0, output.value().find('\n'));
}

CResult<std::string> CJava::askCodeset(const std::string& java, const std::string& top, int seconds)
{
    const CResult<CJudgedProgram, CWriteAccess::Verdict> runtime = judge(java, top, {});
    if (!runtime.ok()) {
        const CWriteAccess::Verdict& verdict = runtime.failure();
        return CResultFailure{verdict.error, CWriteAccess::findings(verdict, nullptr).front()};
    }
    CResult<std::string> asked = ask(runtime.value(), {"-XshowSettings:properties", "-version"}, seconds);
    if (!asked.ok()) return asked;
    const std::string& output = asked.value();
    const std::string property = "sun.jnu.encoding = ";
    const size_t at = output.find(property);
    const size_t start = at == std::string::npos ? at : at + property.size();
    const std::string codeset =
        start == std::string::npos ? std::string() : output.substr(start, output.find('\n', start) - start);
    if (codeset.empty()) return CResultFailure{0, "no character set in the answer of java -XshowSettings:properties"};
    return codeset;
}

CResult<std::string> CJava::ask(const CJudgedProgram& java, const std::vector<std::string>& words, int seconds)
{
    CCommand::Options options;
    options.reportStartFailure = true;
    CCommand::Captured captured;
    if (!CCommand::capture(java, words, options, std::chrono::seconds(seconds), captured)) {
        return CResultFailure{captured.error,
                              captured.error != 0 ? std::strerror(captured.error) : "cannot be started"};
    }
    if (!captured.ended)
        return CResultFailure{0, "no answer to java -version within " + std::to_string(seconds) + " s"};
    if (CCommand::exitStatus(captured) != 0) {
        const std::string first = captured.output.substr(0, captured.output.find('\n'));
        return CResultFailure{0, first.empty() ? "java -version failed" : first};
    }
    return captured.output;
}

std::string CJava::environmentCodeset()
{
    const locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) return "a locale that is not installed";
    std::string codeset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    return codeset;
}
