#include "CSogeiEngine.h"

#include "CEngineOutput.h"
#include "CEntratel.h"

#include "base/CEventLog.h"
#include "base/CFailure.h"
#include "base/CProtectedFiles.h"
#include "base/CRunTurn.h"
#include "base/CTreeLayout.h"
#include "base/CWriteAccess.h"
#include "base/EProcess.h"
#include "base/sys/CCommand.h"
#include "base/sys/CFileAccess.h"
#include "base/sys/CInterruption.h"
#include "base/sys/CReturnToFolder.h"
#include "base/sys/Fd.h"
#include "catalogue/CCatalogoControlli.h"
#include "catalogue/CStagingFolder.h"
#include "java/CJava.h"
#include "java/CJavaArguments.h"

#include <memory>
#include <optional>
#include <vector>

namespace {

const char* const JAVA_OPTIONS = "-Xms512M -Xmx1024M -Dfile.encoding=\"Cp1252\" -cp \"";
// The parts of the run that the debug log names when a stop signal comes.
const char* const RUN_STEP = "controlli Sogei";
const char* const STAGING_STEP = "copia dei JAR";

} // namespace

class CSogeiEngine::Run
{
public:
    explicit Run(const CSogeiEngine& engine);
    // A run that failed after Java started leaves no module files behind, so that its run
    // folder can go too; the run ends in the working path, before its folder is removed.
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Removes the record's temporary files from the run folder, and forgets them.
    void removeTemporaries();

    const CSogeiEngine& engine;
    // The turn of the runs on this input, held until everything else of the run is done.
    std::optional<CRunTurn> turn;
    CProtectedFiles kept;
    std::unique_ptr<CJava> java;
    // The run folder is made, judged and entered through descriptors: `staging` holds the
    // staging folder, `own` the run folder.
    EFolder runFolder;
    Fd staging;
    Fd own;
    // The record's temporary files, given just before Java starts and forgotten once removed.
    std::vector<CCatalogoControlli::TemporaryFile> temporaries;

private:
    void removeRunFolder() const;

    // An Entratel run never leaves the folder it started in.
    std::optional<CReturnToFolder> back_;
};

CSogeiEngine::Run::Run(const CSogeiEngine& engine_) : engine(engine_)
{
    kept.protect(engine.telematicFile);
    if (engine.controlType != CONTROL_ENTRATEL) back_.emplace(engine.workFolder);
}

CSogeiEngine::Run::~Run()
{
    try {
        removeTemporaries();
        back_.reset();
        if (engine.controlType != CONTROL_ENTRATEL) removeRunFolder();
    } catch (...) {
        // Not even the log could be written: what is left stays, as after a kill.
    }
}

void CSogeiEngine::Run::removeTemporaries()
{
    for (const CCatalogoControlli::TemporaryFile& entry : temporaries) {
        // A name that could leave the run folder is a damaged catalogue value.
        if (entry.damaged) {
            fileLog << "Pulizia cartella temporanea - nome di file non valido '" + entry.name
                           + "', file non eliminato.\n";
            continue;
        }
        const EFile temporary(runFolder + entry.name);
        fileLog << "Pulizia cartella temporanea - eliminato file '" + temporary + "'.\n";
        // Named from the current folder, the run folder entered through its descriptor: a
        // link put in place of the folder's name meanwhile leads nowhere.
        CEngineOutput::remove(EFile(entry.name), kept);
    }
    temporaries.clear();
}

void CSogeiEngine::Run::removeRunFolder() const
{
    // Only the folder this run made and entered is the run's to remove, and only while it
    // is still the entry of its name. A run that made none says so: whatever stands at the
    // name is not its own.
    if (!own) {
        if (runFolder.empty()) fileLog << "Nessuna cartella di lavoro creata da questa esecuzione.\n";
        else fileLog << "Cartella '" + runFolder + "' non creata da questa esecuzione, lasciata com'e'.\n";
        return;
    }
    if (CFileAccess::removeFolderAt(staging, EProcess(), own)) fileLog << "Cartella '" + runFolder + "' eliminata.\n";
    else fileLog << "Cartella '" + runFolder + "' impossibile eliminarla!\n";
}

CSogeiEngine::CSogeiEngine(EFile telematicFile_, EFolder workFolder_, XString controlCode_, XString anno_,
                           ControlType controlType_)
    : telematicFile(std::move(telematicFile_)), workFolder(std::move(workFolder_)),
      controlCode(std::move(controlCode_)), anno(std::move(anno_)), controlType(controlType_)
{
}

void CSogeiEngine::start()
{
    const CInterruption::Step step(RUN_STEP);
    Run state(*this);
    // Runs on one input share its outputs and its report: they take turns.
    state.turn.emplace(CTreeLayout(workFolder), telematicFile);
    if (state.turn->interrupted()) return;
    try {
        run(state);
    } catch (const CFailure& failure) {
        CEngineOutput::reportFailure(failure.what(), telematicFile + ".log", telematicFile);
    }
}

void CSogeiEngine::run(Run& state) const
{
    const CProtectedFiles& kept = state.kept;
    const CEntratel entratel;
    CEngineOutput::requireInput(
        telematicFile, kept, "ATTENZIONE\nIl file telematico '" + telematicFile + "' non esiste o non e' accessibile!");
    // Outputs and the report of an earlier run go before anything else, so that they never
    // stand beside the report of a run that fails early, nor beside this run's WRI file.
    const EFile dgnFile = CEngineOutput::withExtension(telematicFile, ".dgn");
    const EFile dcmFile = CEngineOutput::withExtension(telematicFile, ".dcm");
    const EFile wriFile = CEngineOutput::withExtension(telematicFile, ".wri");
    CEngineOutput::removeStaleOutput(dgnFile, telematicFile, kept);
    CEngineOutput::removeStaleOutput(dcmFile, telematicFile, kept);
    CEngineOutput::removeStaleOutput(wriFile, telematicFile, kept);
    CEngineOutput::removeStaleReport(EFile(telematicFile + ".log"), kept);
    CCatalogoControlli catalogue;
    catalogue.baseFolder = workFolder;
    // Nothing locates an Entratel installation, so its folder is always empty.
    if (controlType == CONTROL_ENTRATEL && entratel.empty()) {
        throw CFailure("ATTENZIONE\nEntratel non risulta installato!");
    }
    // A catalogue that an untrusted writer could have written is not read.
    CWriteAccess::Verdict refusedCatalogue;
    if (!catalogue.findControlli(CCatalogoControlli::CONTROL_INTERNI, controlCode, anno, &refusedCatalogue)) {
        if (!refusedCatalogue.ok()) throw CFailure(CWriteAccess::report(refusedCatalogue, false));
        throw CFailure("ATTENZIONE\nModulo di Controllo Integrato non disponibile!");
    }
    const XString& year = catalogue.anno;

    state.java = std::make_unique<CJava>(workFolder, catalogue.javaVersion);
    const CJava& java = *state.java;

    const CTreeLayout layout(workFolder);
    const CStagingFolder stagingFolder(layout, year);
    if (!stagingFolder.make()) {
        throw CFailure("ATTENZIONE\nImpossibile creare sul server la cartella '" + stagingFolder.path() + "'!");
    }
    // What another user could have written is never staged, kept or run.
    CWriteAccess::Verdict refused;
    bool staged = false;
    {
        const CInterruption::Step stagingStep(STAGING_STEP);
        staged = catalogue.checkJClass(layout.masterFolder(year), stagingFolder.path(), false, &refused);
    }
    if (!staged) {
        if (!refused.ok()) throw CFailure(CWriteAccess::report(refused, false));
        throw CFailure("ATTENZIONE\nErrore durante la copia dei JAR nella cartella di lavoro dei controlli!");
    }
    stagingFolder.removeAbandonedRunFolders(EProcess());
    state.runFolder = stagingFolder.runFolder(EProcess());
    // Its name can be guessed and the staging folder may be shared: the folder is made, judged
    // and entered through descriptors (the folders above it may be links).
    state.staging = CFileAccess::openFolder(stagingFolder.path());
    if (state.staging) state.own = CFileAccess::createPrivateFolder(state.staging, EProcess());
    if (!state.own) {
        throw CFailure("ATTENZIONE\nImpossibile creare sul server la cartella '" + state.runFolder + "'!");
    }
    fileLog << "Rilevato JAVA nel percorso : " + java + "\n";
    if (!java.exists()) {
        java.logLink();
        throw CFailure(
            "ATTENZIONE\nImpossibile determinare il motore di JAVA, impossibile eseguire i controlli SOGEI!");
    }
    // The runtime with what it maps as it starts, and the staged JARs it loads.
    std::vector<XString> entries;
    CCatalogoControlli::classPathEntries(catalogue.jClassList, &entries);
    std::vector<std::string> loaded;
    loaded.reserve(entries.size());
    for (const XString& entry : entries) loaded.push_back(stagingFolder.path() + entry);
    const CWriteAccess::Verdict runtime = state.java->judgeFor(loaded);
    if (!runtime.ok()) throw CFailure(CWriteAccess::report(runtime, false));
    if (!CFileAccess::enterFolder(state.own)) {
        throw CFailure("ATTENZIONE\nImpossibile impostare come cartella corrente la cartella " + state.runFolder + "!");
    }

    const XString classPath = catalogue.getJClassList().replace(";", "\":\"");
    CJavaArguments dgnCommand(JAVA_OPTIONS + classPath + "\" " + catalogue.dgnClass + " ");
    dgnCommand.appendQuoted(telematicFile).append(" ").appendQuoted(dgnFile);
    std::vector<EFile> dgnOutputs{dgnFile};
    if (catalogue.withDCM) {
        dgnCommand.append(" ").appendQuoted(dcmFile);
        dgnOutputs.push_back(dcmFile);
    }
    state.temporaries = catalogue.temporaryFiles();
    runStep(state, "DGN", dgnCommand, dgnOutputs);

    CJavaArguments wriCommand(JAVA_OPTIONS + classPath + "\" " + catalogue.wriClass + " ");
    wriCommand.appendQuoted(dgnFile).append(" " + catalogue.wriArguments);
    runStep(state, "WRI", wriCommand, {wriFile});

    fileLog << "Cancellazione del file DGN '" + dgnFile + "'.\n";
    CEngineOutput::remove(dgnFile, kept);
    fileLog << "Cancellazione del file DCM '" + dcmFile + "'.\n";
    CEngineOutput::remove(dcmFile, kept);
    state.removeTemporaries();
}

void CSogeiEngine::runStep(Run& state, const std::string& step, const CJavaArguments& command,
                           const std::vector<EFile>& outputs)
{
    CJava& java = *state.java;
    const EFile& output = outputs.front();
    fileLog << "Parametri comando JAVA " + step + " : " + command.text() + "\n";
    // A step that a signal ended or cut short is no success, whatever files it left.
    bool interrupted = false;
    {
        const CInterruption::Step javaStep(step.c_str());
        java.run(command);
        interrupted = CCommand::cutShort(java.ending());
    }
    CEngineOutput::logEnding("JAVA " + step, java.ending());
    // An empty output, or one on a disk that filled up, is no output: the disk may have cut it short.
    if (interrupted || !CEngineOutput::outputStands(output)) {
        // What the failed step wrote goes with it: no output of a failure stands beside its report.
        for (const EFile& file : outputs) CEngineOutput::remove(file, state.kept);
        fileLog << "Errore nella generazione del file " + step + " '" + output
                       + "', per maggiori dettagli provare a lanciare il comando JAVA direttamente da shell.\n";
        throw CFailure("ATTENZIONE\nIl comando di generazione del file " + step
                       + " e' fallito, non ha prodotto alcun file!");
    }
}
