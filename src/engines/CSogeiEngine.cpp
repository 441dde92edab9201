#include "CSogeiEngine.h"

#include "CEngineOutput.h"
#include "CEngineRun.h"
#include "CEntratel.h"

#include "base/CEventLog.h"
#include "base/CFailure.h"
#include "base/CProtectedFiles.h"
#include "base/CTreeLayout.h"
#include "base/EProcess.h"
#include "base/sys/CFileAccess.h"
#include "base/sys/CInterruption.h"
#include "base/sys/Fd.h"
#include "catalogue/CCatalogoControlli.h"
#include "java/CJava.h"
#include "java/CJavaArguments.h"
#include "staging/CJarStaging.h"
#include "staging/CStagingFolder.h"

#include <vector>

namespace {

const char* const JAVA_OPTIONS = "-Xms512M -Xmx1024M -Dfile.encoding=\"Cp1252\" -cp \"";
// The parts of the run that the debug log names when a stop signal comes.
const char* const RUN_STEP = "controlli Sogei";
const char* const STAGING_STEP = "copia dei JAR";

// The report of a Java step, "DGN" or "WRI", that left no output.
std::string stepFailed(const std::string& step)
{
    return "ATTENZIONE\nIl comando di generazione del file " + step + " e' fallito, non ha prodotto alcun file!";
}

} // namespace

// A Sogei run holds, beside what every engine run holds, its run folder and what the module
// leaves there.
class CSogeiEngine::Run : public CEngineRun
{
public:
    explicit Run(const CSogeiEngine& engine);
    // A run that failed after Java started leaves no module files behind, so that its run
    // folder can go too; the run ends in the working path, before its folder is removed, and
    // gives its turn to the next run on its input last.
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Removes the record's temporary files from the run folder, and forgets them.
    void removeTemporaries();

    const CSogeiEngine& engine;
    // The run folder is made, judged and entered through descriptors: `staging` holds the
    // staging folder, `own` the run folder.
    EFolder runFolder;
    Fd staging;
    Fd own;
    struct stat ownStatus = {}; // read on `own` as it was made
    // The record's temporary files, given just before Java starts and forgotten once removed.
    std::vector<CCatalogueRecord::TemporaryFile> temporaries;

private:
    void removeRunFolder() const;
};

CSogeiEngine::Run::Run(const CSogeiEngine& engine_)
    : CEngineRun(CTreeLayout(engine_.workFolder), engine_.telematicFile), engine(engine_)
{
    // An Entratel run never leaves the folder it started in.
    if (engine.controlType != CONTROL_ENTRATEL) returnTo(engine.workFolder);
}

CSogeiEngine::Run::~Run()
{
    try {
        removeTemporaries();
        returnHome();
        if (engine.controlType != CONTROL_ENTRATEL) removeRunFolder();
    } catch (...) {
        // Not even the log could be written: what is left stays, as after a kill.
    }
}

void CSogeiEngine::Run::removeTemporaries()
{
    for (const CCatalogueRecord::TemporaryFile& entry : temporaries) {
        // A name that could leave the run folder is a damaged catalogue value.
        if (entry.damaged) {
            fileLog << "Pulizia cartella temporanea - nome di file non valido '" + entry.name
                           + "', file non eliminato.\n";
            continue;
        }
        const EFile temporary(runFolder + entry.name);
        fileLog << "Pulizia cartella temporanea - eliminato file '" + temporary + "'.\n";
        // Named from the current folder, the run folder entered through its descriptor: a
        // link put in place of the folder's name meanwhile leads nowhere. A file the module
        // never wrote is not there to remove, and one that stays keeps the run folder, which
        // its removal then says.
        (void)CEngineOutput::remove(EFile(entry.name), kept());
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
    if (CFileAccess::removeFolderAt(staging, EProcess(), ownStatus))
        fileLog << "Cartella '" + runFolder + "' eliminata.\n";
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
    // Runs on one input share its outputs and its report: they take turns.
    Run state(*this);
    if (state.interrupted()) return;
    try {
        run(state);
    } catch (const CFailure& failure) {
        CEngineOutput::reportFailure(failure.what(), telematicFile + ".log", telematicFile);
    }
}

void CSogeiEngine::run(Run& state) const
{
    const CProtectedFiles& kept = state.kept();
    const CEntratel entratel;
    CEngineOutput::requireInput(telematicFile, state.input(telematicFile), kept,
                                "ATTENZIONE\nIl file telematico '" + telematicFile
                                    + "' non esiste o non e' accessibile!");
    // Outputs and the report of an earlier run go before anything else, so that they never
    // stand beside the report of a run that fails early, nor beside this run's WRI file.
    const EFile dgnFile = CEngineOutput::withExtension(telematicFile, ".dgn");
    const EFile dcmFile = CEngineOutput::withExtension(telematicFile, ".dcm");
    const EFile wriFile = CEngineOutput::withExtension(telematicFile, ".wri");
    CEngineOutput::removeStaleOutput(dgnFile, telematicFile, kept);
    CEngineOutput::removeStaleOutput(dcmFile, telematicFile, kept);
    CEngineOutput::removeStaleOutput(wriFile, telematicFile, kept);
    CEngineOutput::removeStaleReport(EFile(telematicFile + ".log"), kept);
    // Nothing locates an Entratel installation, so its folder is always empty.
    if (controlType == CONTROL_ENTRATEL && entratel.empty()) {
        throw CFailure("ATTENZIONE\nEntratel non risulta installato!");
    }
    // A catalogue that an untrusted writer could have written is not read.
    const CResult<CCatalogueRecord> found =
        CCatalogoControlli(workFolder).findControlli(CCatalogoControlli::CONTROL_INTERNI, controlCode, anno);
    if (!found.ok())
        throw CFailure(found.failure().reportOr("ATTENZIONE\nModulo di Controllo Integrato non disponibile!"));
    const CCatalogueRecord& record = found.value();
    const XString& year = record.anno();

    state.useJava(workFolder, record.javaVersion());

    const CTreeLayout layout(workFolder);
    const CStagingFolder stagingFolder(layout, year);
    if (!stagingFolder.make().ok()) {
        throw CFailure("ATTENZIONE\nImpossibile creare sul server la cartella '" + stagingFolder.path() + "'!");
    }
    // What another user could have written is never staged, kept or run.
    CResult<void> staged;
    {
        const CInterruption::Step stagingStep(STAGING_STEP);
        staged = CJarStaging(workFolder, layout.masterFolder(year), stagingFolder.path())
                     .stageClassPath(record.classPathEntries());
    }
    if (!staged.ok()) {
        throw CFailure(staged.failure().reportOr(
            "ATTENZIONE\nErrore durante la copia dei JAR nella cartella di lavoro dei controlli!"));
    }
    stagingFolder.removeAbandonedRunFolders(EProcess());
    state.runFolder = stagingFolder.runFolder(EProcess());
    // Its name can be guessed and the staging folder may be shared: the folder is made, judged
    // and entered through descriptors (the folders above it may be links).
    state.staging = CFileAccess::openFolder(stagingFolder.path());
    if (state.staging) state.own = CFileAccess::createPrivateFolder(state.staging, EProcess(), state.ownStatus);
    if (!state.own) {
        throw CFailure("ATTENZIONE\nImpossibile creare sul server la cartella '" + state.runFolder + "'!");
    }
    state.requireJava("ATTENZIONE\nImpossibile determinare il motore di JAVA, impossibile eseguire i controlli SOGEI!");
    // The runtime with what it maps as it starts, and the staged JARs it loads.
    const std::vector<XString> entries = record.classPathEntries();
    std::vector<std::string> loaded;
    loaded.reserve(entries.size());
    for (const XString& entry : entries) loaded.push_back(stagingFolder.path() + entry);
    state.judgeJava(loaded);
    if (!CFileAccess::enterFolder(state.own)) {
        throw CFailure("ATTENZIONE\nImpossibile impostare come cartella corrente la cartella " + state.runFolder + "!");
    }

    const XString classPath = classPathOf(record).replace(";", "\":\"");
    CEngineRun::JavaStep dgn{
        "JAVA DGN", "DGN", CJavaArguments(JAVA_OPTIONS + classPath + "\" " + record.dgnClass() + " "),
        {dgnFile},  "DGN", stepFailed("DGN")};
    dgn.command.appendQuoted(telematicFile).append(" ").appendQuoted(dgnFile);
    if (record.withDCM()) {
        dgn.command.append(" ").appendQuoted(dcmFile);
        dgn.outputs.push_back(dcmFile);
    }
    state.temporaries = record.temporaryFiles();
    state.runJava(dgn);

    CEngineRun::JavaStep wri{
        "JAVA WRI", "WRI", CJavaArguments(JAVA_OPTIONS + classPath + "\" " + record.wriClass() + " "),
        {wriFile},  "WRI", stepFailed("WRI")};
    wri.command.appendQuoted(dgnFile).append(" " + record.wriArguments());
    state.runJava(wri);

    // The WRI file is the result: a DGN or DCM file that stays beside it (or a DCM the module
    // never wrote) changes nothing of it, and the report says nothing of them.
    fileLog << "Cancellazione del file DGN '" + dgnFile + "'.\n";
    (void)CEngineOutput::remove(dgnFile, kept);
    fileLog << "Cancellazione del file DCM '" + dcmFile + "'.\n";
    (void)CEngineOutput::remove(dcmFile, kept);
    state.removeTemporaries();
}

XString CSogeiEngine::classPathOf(const CCatalogueRecord& record)
{
    // The run folder lies one below the staging folder that holds the JARs: every entry Java
    // takes (it splits on ":" too) is one there.
    return "../" + record.jClassList().replace(";", ";../").replace(":", ":../");
}
