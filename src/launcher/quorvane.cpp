// The launcher: reads the command line, switches the debug log on when the marker
// file lies beside the executable, and runs exactly one mode. Always exits 0.

#include "CCommandLine.h"
#include "COwnExecutable.h"

#include "base/CEventLog.h"
#include "base/CResult.h"
#include "base/CTreeLayout.h"
#include "base/EException.h"
#include "base/EFile.h"
#include "base/EFolder.h"
#include "base/EProcess.h"
#include "base/sys/CCommand.h"
#include "base/sys/CInterruption.h"
#include "base/sys/Fd.h"
#include "catalogue/CCatalogoControlli.h"
#include "check/CHostCheck.h"
#include "engines/CGericoEngine.h"
#include "engines/CSogeiEngine.h"
#include "restore/CJarRestore.h"
#include "update/CControlliUpdate.h"

#include <quorvane/Version.h>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* const PROGRAM_NAME = "quorvane";
// The parts of a run that the debug log names when a stop signal comes.
const char* const RESTORE_STEP = "ripristino";
const char* const UPDATE_STEP = "aggiornamento";
const char* const OPEN_DOCUMENT_STEP = "apertura documento";
const char* const INTEGRATION_STEP = "integrazione";
const char* const CHECK_STEP = "verifica";
const char* const END_STEP = "chiusura";

// What main keeps from start-up to the end of the run.
struct RunState
{
    EFile executable;
    XString parameter[6]; // 1 to 5 are used
    bool entratel = false;
    bool gericoExternal = false;
    EFolder workPath;
    // The folder the launcher started in: relative input paths are taken from there.
    XString startFolder;
};

void runRestore(const RunState& state)
{
    fileLog << "Avvio procedura ripristino dei controlli Sogei.\n";
    CJarRestore(state.workPath).restore(EFile(state.parameter[2]));
}

void runUpdate(const RunState& state)
{
    fileLog << "Avvio procedura di aggiornamento controlli Sogei.\n";
    const XString reportFile = state.parameter[2];
    CControlliUpdate update;
    update.timeout = CCommandLine::timeout(state.parameter[3]);
    update.workFolder = state.workPath;
    update.update(EFile(reportFile));
}

void runOpenDocument(const RunState& state)
{
    fileLog << "Avvio apertura documento generico.\n";
    EFile document(state.parameter[2]);
    // Whether the document opened is the desktop's to show: the mode has no report.
    (void)document.run(true);
}

void runIntegration(const RunState& state, size_t argumentCount)
{
    fileLog << "Avvio procedura di Integrazione con software dell'Agenzia delle Entrate.\n";
    if (argumentCount <= 4) {
        fileLog << "Numero di parametri parametri passati errato!\n";
        return;
    }
    fileLog << "Path di lavoro : " + state.workPath + "\n";
    fileLog << "Parametri : '" + state.parameter[1] + "' " + state.parameter[2] + " " + state.parameter[3] + " "
                   + state.parameter[4] + "\n";
    // The engines change folder: the input is made absolute once, before anything uses it.
    const EFile input = EFile(state.parameter[1]).absoluteFrom(state.startFolder);
    XString code = state.parameter[2];
    code.toUpper();
    code.trim();
    // The engines report their own failures; nothing is left for a handler here.
    if (CCatalogoControlli::runsGerico(code)) {
        fileLog << "Avvio del motore di Gerico/GericoAS.\n";
        const auto integration =
            state.gericoExternal ? CGericoEngine::INTEGRATION_EXTERNAL : CGericoEngine::INTEGRATION_LOCAL;
        auto engine = std::make_unique<CGericoEngine>(input, state.workPath, code, state.parameter[3], integration);
        engine->start();
    } else {
        fileLog << "Avvio del motore dei Controlli Sogei.\n";
        const auto type = state.entratel ? CSogeiEngine::CONTROL_ENTRATEL : CSogeiEngine::CONTROL_INTERNI;
        auto engine =
            std::make_unique<CSogeiEngine>(input, state.workPath, state.parameter[2], state.parameter[3], type);
        engine->start();
    }
}

// Reads the parameters from the highest given down to 1, logging each as given; the
// option flags follow from parameter 4 as stored.
void readParameters(const std::vector<std::string>& arguments, RunState& state)
{
    for (size_t n = arguments.size() - 1; n >= 1; --n) {
        fileLog << "Lettura parametro " + std::to_string(n) + " : " + arguments[n] + "\n";
        state.parameter[n] = CCommandLine::parameter(n, arguments[n]);
    }
    state.entratel = state.parameter[4] == "--ENTRATEL";
    state.gericoExternal = state.parameter[4] == "--GERICOEXT";
}

void runMode(const std::vector<std::string>& arguments, RunState& state)
{
    const XString keyword = CCommandLine::keyword(state.parameter[1]);
    if (keyword == "--RESTORE") {
        const CInterruption::Step step(RESTORE_STEP);
        runRestore(state);
    } else if (keyword == "--UPDATE") {
        const CInterruption::Step step(UPDATE_STEP);
        runUpdate(state);
    } else if (keyword == "--OPENDOC") {
        const CInterruption::Step step(OPEN_DOCUMENT_STEP);
        runOpenDocument(state);
    } else {
        const CInterruption::Step step(INTEGRATION_STEP);
        runIntegration(state, arguments.size());
    }
}

// What a person at a terminal reads: written at once, with no stream of the C++ library.
void toOutput(const std::string& text)
{
    Fd::writeAll(STDOUT_FILENO, text);
}

void toError(const std::string& text)
{
    Fd::writeAll(STDERR_FILENO, text);
}

// The running executable, for the words to a person at a terminal (empty when not found).
EFile executableOf(const std::vector<std::string>& arguments)
{
    return COwnExecutable::find(arguments);
}

// A start-up failure: the launcher ends with it, and reports it as it ends.
EException startUpFailure(const std::string& message)
{
    return EException(message, 1);
}

// The run from its parameters on: the exit status of a check (0 for the host's modes), or the
// start-up failure that ended it before anything ran.
CResult<int, EException> launch(const std::vector<std::string>& arguments, bool check, bool switched)
{
    if (arguments.size() < 2) return startUpFailure("Errore : Parametri mancanti!");
    // Each folder on the way to what the run judges is looked at once for the whole run;
    // --check, which runs and copies nothing, keeps the entries it judges too.
    const CWriteAccess::Memory judgements(check);
    const EProcess process;
    RunState state;
    state.startFolder = EFolder::current();
    state.executable = COwnExecutable::find(arguments);
    if (!state.executable.exists()) {
        return startUpFailure("Errore : Non e' possibile rilevare correttamente il percorso dell'eseguibile!");
    }
    state.workPath = CTreeLayout::workPathOf(state.executable);

    bool debugLog = false;
    if (CTreeLayout::debugMarker(state.executable).exists()) {
        // The report of a check is on standard output: its log goes to the file or nowhere.
        if (!check) fileLog.EnableOutput();
        fileLog.EnablepFileLog(std::string(PROGRAM_NAME) + "-" + process + ".log");
        if (check && fileLog.fileLogActive) fileLog.EnableOutput();
        fileLog << std::string(PROGRAM_NAME) + " - Integrazione procedure dell'Agenzia delle Entrate" + "\n";
        fileLog << "rel. " + state.executable.getVersionFile() + "\n";
        fileLog << "-------------------------------------------------------------\n\n\n";
        fileLog.EnableTimeRef();
        debugLog = true;
    }

    fileLog << "Inizio parsing dei parametri.\n";
    int status = 0;
    if (arguments.size() <= 6) {
        readParameters(arguments, state);
        if (check) {
            const CInterruption::Step step(CHECK_STEP);
            CHostCheck hostCheck(state.executable, state.workPath, switched);
            status = hostCheck.run(CCommandLine::request(arguments) == CCommandLine::CHECK_JSON);
        } else {
            runMode(arguments, state);
        }
    }

    const CInterruption::Step step(END_STEP);
    // Whatever the run started and left running goes before the launcher ends.
    if (CInterruption::interrupted()) CCommand::endLeftovers();
    fileLog << "\n\n**** Logging Terminato *****\n\n";
    if (debugLog) fileLog.logFile.Close();
    // A person at a terminal learns why nothing happened; the host's files stay as they are.
    if (!check) toError(CCommandLine::nothingDone(arguments));
    // A run that was asked to stop has cleaned up; whoever started it sees how it ended.
    CInterruption::endByTheSignal();
    return check ? status : 0;
}

} // namespace

int main(int argc, char** argv)
{
    fileLog.DisableOutput();
    std::vector<std::string> arguments(argv, argv + argc);
    // For people at a terminal; the host's calls never have these words alone.
    switch (CCommandLine::request(arguments)) {
    case CCommandLine::HELP: toOutput(CCommandLine::usage(executableOf(arguments))); return 0;
    case CCommandLine::VERSION: toOutput(std::string("quorvane ") + QUORVANE_VERSION + "\n"); return 0;
    case CCommandLine::CHECK_USAGE_ERROR:
        toError("quorvane: --check takes no parameter but --json and --user NAME\n"
                + CCommandLine::usage(executableOf(arguments)));
        return 2;
    default: break;
    }
    const bool check = CCommandLine::request(arguments) != CCommandLine::RUN;
    // Only root can judge for another user, by becoming that user before anything is looked at.
    const std::string judgedUser = check ? CCommandLine::checkUser(arguments) : std::string();
    if (!judgedUser.empty()) {
        if (geteuid() != 0) {
            toError("quorvane: --check --user needs root\n");
            return 2;
        }
        if (const CResult<void> became = CHostCheck::becomeUser(judgedUser); !became.ok()) {
            toError("quorvane: --user: " + became.failure().text + "\n");
            return 2;
        }
    }
    CInterruption::install();
    // A viewer that the opener starts lives on after the launcher; nothing else a run starts
    // may outlive it once it has been asked to stop.
    if (arguments.size() < 2 || CCommandLine::keyword(arguments[1]) != "--OPENDOC") CCommand::adoptOrphans();
    try {
        const CResult<int, EException> launched = launch(arguments, check, !judgedUser.empty());
        if (launched.ok()) return launched.value();
        // A start-up failure: a person at a terminal sees it, and the system log has it.
        launched.failure().report();
        return check ? 1 : 0;
    } catch (...) {
        // Whatever else goes wrong (memory exhausted), the host gets status 0 and its files.
        return check ? 1 : 0;
    }
}
