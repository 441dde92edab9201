#include "CSogeiEngine.h"

#include "CEngineOutput.h"
#include "CEntratel.h"

#include "base/CEventLog.h"
#include "base/CFailure.h"
#include "base/CProtectedFiles.h"
#include "base/CWriteAccess.h"
#include "base/EProcess.h"
#include "base/sys/CCommand.h"
#include "base/sys/CFileAccess.h"
#include "base/sys/CInterruption.h"
#include "base/sys/CReturnToFolder.h"
#include "catalogue/CCatalogoControlli.h"
#include "java/CJava.h"
#include "java/CJavaArguments.h"

#include <ctime>
#include <memory>
#include <optional>
#include <vector>

namespace {

const char* const JAVA_OPTIONS = "-Xms512M -Xmx1024M -Dfile.encoding=\"Cp1252\" -cp \"";
// The parts of the run that the debug log names when a stop signal comes.
const char* const RUN_STEP = "controlli Sogei";
const char* const STAGING_STEP = "copia dei JAR";
// A run folder nobody has changed for this long belongs to a run that was killed.
const std::time_t ABANDONED_AFTER = 3600;

// Removes the empty run folders of killed runs from the staging folder: folders (not links)
// named by digits alone, unchanged for an hour. Their names carry no pid namespace, so age
// is the only safe test; rmdir leaves any folder that still holds something.
void removeAbandonedRunFolders(const EFolder& staging, const std::string& own)
{
    std::vector<std::string> names;
    CFileAccess::listFolder(staging, names);
    const std::time_t now = std::time(nullptr);
    for (const std::string& name : names) {
        if (name == own || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string path = staging + name;
        struct stat status;
        if (!CFileAccess::status(path, status, false) || !S_ISDIR(status.st_mode)) continue;
        if (now - status.st_mtime <= ABANDONED_AFTER) continue;
        if (CFileAccess::removeEmptyFolder(path)) {
            fileLog << "Rimossa la cartella di lavoro '" + path + "/' di un'esecuzione interrotta.\n";
        }
    }
}

} // namespace

CSogeiEngine::CSogeiEngine(EFile telematicFile_, EFolder workFolder_, XString controlCode_, XString anno_,
                           ControlType controlType_)
    : telematicFile(std::move(telematicFile_)), workFolder(std::move(workFolder_)),
      controlCode(std::move(controlCode_)), anno(std::move(anno_)), controlType(controlType_)
{
}

void CSogeiEngine::start()
{
    const CInterruption::Step step(RUN_STEP);
    java = nullptr;
    std::unique_ptr<CJava> ownedJava;
    EFolder runFolder;
    CProtectedFiles kept;
    kept.protect(telematicFile);
    std::vector<XString> temporaries;
    Fd staging;
    Fd own;
    {
        // The run ends in the working path, before its folder is removed; an Entratel run
        // never leaves the folder it started in.
        std::optional<CReturnToFolder> back;
        if (controlType != CONTROL_ENTRATEL) back.emplace(workFolder);
        try {
            run(ownedJava, runFolder, kept, temporaries, staging, own);
        } catch (const CFailure& failure) {
            CEngineOutput::reportFailure(failure.what(), telematicFile + ".log", telematicFile);
        }
        // A run that failed after Java started leaves no module files behind, so that its
        // run folder can go too.
        removeTemporaries(temporaries, runFolder, kept);
    }
    if (controlType != CONTROL_ENTRATEL) {
        // Only the folder this run made and entered is the run's to remove, and only while it
        // is still the entry of its name; without one, only a name with nothing there (not
        // one the disk cannot describe) is done.
        const bool removed = own ? CFileAccess::removeFolderAt(staging, EProcess(), own)
                                 : CFileAccess::presence(runFolder, false).absent() && runFolder.deleteFolder();
        if (removed) fileLog << "Cartella '" + runFolder + "' eliminata.\n";
        else fileLog << "Cartella '" + runFolder + "' impossibile eliminarla!\n";
    }
    java = nullptr;
}

void CSogeiEngine::run(std::unique_ptr<CJava>& ownedJava, EFolder& runFolder, const CProtectedFiles& kept,
                       std::vector<XString>& temporaries, Fd& staging, Fd& own)
{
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
    if (!catalogue.findControlli(CCatalogoControlli::CONTROL_INTERNI, controlCode, anno)) {
        throw CFailure("ATTENZIONE\nModulo di Controllo Integrato non disponibile!");
    }
    const XString& year = catalogue.anno;

    ownedJava = std::make_unique<CJava>(CJava::JAVA_INTERNAL, workFolder, catalogue.javaVersion);
    java = ownedJava.get();

    const EFolder stagingFolder(workFolder + "tempterm/zk/" + year + "/");
    if (!stagingFolder.exists() && !stagingFolder.create()) {
        throw CFailure("ATTENZIONE\nImpossibile creare sul server la cartella '" + stagingFolder + "'!");
    }
    // What another user could have written is never staged, kept or run.
    CWriteAccess::Verdict refused;
    bool staged = false;
    {
        const CInterruption::Step stagingStep(STAGING_STEP);
        staged = catalogue.checkJClass(EFolder(workFolder + "zk/" + year + "/"), stagingFolder, false, &refused);
    }
    if (!staged) {
        if (!refused.ok()) throw CFailure(CWriteAccess::report(refused, false));
        throw CFailure("ATTENZIONE\nErrore durante la copia dei JAR nella cartella di lavoro dei controlli!");
    }
    removeAbandonedRunFolders(stagingFolder, EProcess());
    runFolder = EFolder(stagingFolder + EProcess() + "/");
    // Its name can be guessed and the staging folder may be shared: the folder is made, judged
    // and entered through descriptors (the folders above it may be links).
    staging = CFileAccess::openFolder(stagingFolder);
    if (staging) own = CFileAccess::createPrivateFolder(staging, EProcess());
    if (!own) {
        throw CFailure("ATTENZIONE\nImpossibile creare sul server la cartella '" + runFolder + "'!");
    }
    fileLog << "Rilevato JAVA nel percorso : " + *java + "\n";
    if (!java->exists()) {
        throw CFailure(
            "ATTENZIONE\nImpossibile determinare il motore di JAVA, impossibile eseguire i controlli SOGEI!");
    }
    const CWriteAccess::Verdict runtime = CWriteAccess::judge(*java, workFolder);
    if (!runtime.ok()) throw CFailure(CWriteAccess::report(runtime, false));
    if (!CFileAccess::enterFolder(own)) {
        throw CFailure("ATTENZIONE\nImpossibile impostare come cartella corrente la cartella " + runFolder + "!");
    }

    const XString classPath = catalogue.getJClassList().replace(";", "\":\"");
    CJavaArguments dgnCommand(JAVA_OPTIONS + classPath + "\" " + catalogue.dgnClass + " ");
    dgnCommand.appendQuoted(telematicFile).append(" ").appendQuoted(dgnFile);
    std::vector<EFile> dgnOutputs{dgnFile};
    if (catalogue.withDCM) {
        dgnCommand.append(" ").appendQuoted(dcmFile);
        dgnOutputs.push_back(dcmFile);
    }
    catalogue.extractList(catalogue.tempFiles, &temporaries);
    runStep("DGN", dgnCommand, dgnOutputs, kept);

    CJavaArguments wriCommand(JAVA_OPTIONS + classPath + "\" " + catalogue.wriClass + " ");
    wriCommand.appendQuoted(dgnFile).append(" " + catalogue.wriArguments);
    runStep("WRI", wriCommand, {wriFile}, kept);

    fileLog << "Cancellazione del file DGN '" + dgnFile + "'.\n";
    CEngineOutput::remove(dgnFile, kept);
    fileLog << "Cancellazione del file DCM '" + dcmFile + "'.\n";
    CEngineOutput::remove(dcmFile, kept);
    removeTemporaries(temporaries, runFolder, kept);
}

void CSogeiEngine::removeTemporaries(std::vector<XString>& temporaries, const EFolder& runFolder,
                                     const CProtectedFiles& kept)
{
    for (const XString& name : temporaries) {
        // A name that could leave the run folder is a damaged catalogue value.
        if (CCatalogoControlli::isDamagedValue(name)) {
            fileLog << "Pulizia cartella temporanea - nome di file non valido '" + name + "', file non eliminato.\n";
            continue;
        }
        const EFile temporary(runFolder + name);
        fileLog << "Pulizia cartella temporanea - eliminato file '" + temporary + "'.\n";
        // Named from the current folder, the run folder entered through its descriptor: a
        // link put in place of the folder's name meanwhile leads nowhere.
        CEngineOutput::remove(EFile(name), kept);
    }
    temporaries.clear();
}

void CSogeiEngine::runStep(const std::string& step, const CJavaArguments& command, const std::vector<EFile>& outputs,
                           const CProtectedFiles& kept)
{
    const EFile& output = outputs.front();
    fileLog << "Parametri comando JAVA " + step + " : " + command.text() + "\n";
    // A step that a signal ended or cut short is no success, whatever files it left.
    bool interrupted = false;
    {
        const CInterruption::Step javaStep(step.c_str());
        java->run(command);
        interrupted = CCommand::cutShort(java->ending());
    }
    if (interrupted || !output.exists()) {
        // What the failed step wrote goes with it: no output of a failure stands beside its report.
        for (const EFile& file : outputs) CEngineOutput::remove(file, kept);
        fileLog << "Errore nella generazione del file " + step + " '" + output
                       + "', per maggiori dettagli provare a lanciare il comando JAVA direttamente da shell.\n";
        throw CFailure("ATTENZIONE\nIl comando di generazione del file " + step
                       + " e' fallito, non ha prodotto alcun file!");
    }
}
