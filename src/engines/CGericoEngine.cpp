#include "CGericoEngine.h"

#include "CEngineOutput.h"
#include "CGerico.h"

#include "base/CEventLog.h"
#include "base/CFailure.h"
#include "base/CProtectedFiles.h"
#include "base/CRunTurn.h"
#include "base/CTreeLayout.h"
#include "base/CWriteAccess.h"
#include "base/sys/CCommand.h"
#include "base/sys/CFileAccess.h"
#include "base/sys/CInterruption.h"
#include "base/sys/CReturnToFolder.h"
#include "catalogue/CCatalogoControlli.h"
#include "java/CJava.h"
#include "java/CJavaArguments.h"

namespace {

const char* const DIGITS = "0123456789";
// The run as the debug log names it when a stop signal comes.
const char* const RUN_STEP = "Gerico";

// The engine's integration type as the installation lookup and the Java runner name it.
CGerico::IntegrationType installationIntegration(CGericoEngine::IntegrationType integration)
{
    return integration == CGericoEngine::INTEGRATION_LOCAL ? CGerico::INTEGRATION_LOCAL : CGerico::INTEGRATION_EXTERNAL;
}

} // namespace

CGericoEngine::CGericoEngine(EFile sourceFile_, EFolder workFolder_, XString controlCode_, XString referenceYear_,
                             IntegrationType integration_)
    : sourceFile(std::move(sourceFile_)), workFolder(std::move(workFolder_)), referenceYear(std::move(referenceYear_)),
      controlCode(std::move(controlCode_)), integration(integration_)
{
}

XString CGericoEngine::outcomeNumber(const EFile& source)
{
    const XString extension = source.getExtension();
    const EFile stem(extension.empty() ? XString(source) : source.replaceLast("." + extension, ""));
    const XString name = stem.getFileName();
    if (name.size() > 2 && name.find_first_not_of(DIGITS, name.size() - 2) == std::string::npos) {
        return name.substr(name.size() - 2);
    }
    return XString();
}

void CGericoEngine::start()
{
    const CInterruption::Step step(RUN_STEP);
    // The run ends in the working folder, whatever happened.
    const CReturnToFolder back(workFolder);
    // Runs on one source share its outcome and its report: they take turns.
    const CRunTurn turn(CTreeLayout(workFolder), sourceFile);
    if (turn.interrupted()) return;
    try {
        run();
    } catch (const CFailure& failure) {
        CEngineOutput::reportFailure(failure.what(), sourceFile + ".log", sourceFile);
    }
}

void CGericoEngine::run()
{
    CProtectedFiles kept;
    kept.protect(sourceFile);
    CEngineOutput::requireInput(sourceFile, kept,
                                "ATTENZIONE\nIl file di origine per il calcolo degli Studi di Settore '" + sourceFile
                                    + "' non esiste o non e' accessibile!");
    // An outcome and a report of an earlier run go before anything else, so that they never
    // stand beside the report of a run that fails early, nor beside this run's outcome.
    const XString number = outcomeNumber(sourceFile);
    const EFile outcome(sourceFile.getFolder() + "/" + "esito" + number + ".txt");
    const EFile temporary(sourceFile.getFolder() + "/" + "Gerico" + number + ".txt");
    CEngineOutput::removeStaleOutput(outcome, sourceFile, kept);
    CEngineOutput::removeStaleReport(EFile(sourceFile + ".log"), kept);
    // Gerico writes its temporary file by name: a link planted there would be written
    // through, and an input of that name written over.
    CEngineOutput::removeStaleLink(temporary, sourceFile, kept);
    CCatalogoControlli catalogue;
    catalogue.baseFolder = workFolder;
    fileLog << "Anno di riferimento Gerico : " + referenceYear + "\n";
    const auto type =
        integration == INTEGRATION_LOCAL ? CCatalogoControlli::CONTROL_INTERNI : CCatalogoControlli::CONTROL_GERICO;
    // A catalogue that an untrusted writer could have written is not read.
    CWriteAccess::Verdict refusedCatalogue;
    if (!catalogue.findControlli(type, controlCode, referenceYear, &refusedCatalogue)) {
        if (!refusedCatalogue.ok()) throw CFailure(CWriteAccess::report(refusedCatalogue, false));
        throw CFailure("ATTENZIONE\nMotore di Gerico per l'anno " + referenceYear + " non disponibile!");
    }
    const CGerico gerico(installationIntegration(integration), CGerico::typeOf(catalogue.gericoType), workFolder,
                         referenceYear);
    CJava java(workFolder, catalogue.javaVersion);
    fileLog << "Rilevato JAVA nel percorso : " + java + "\n";
    if (!java.exists()) {
        java.logLink();
        throw CFailure("ATTENZIONE\nImpossibile determinare il motore di JAVA, impossibile eseguire il motore di "
                       + catalogue.moduleTitle + "!");
    }
    // Every entry of the class path, split as Java splits it, stays inside the installation
    // folder, Java's current folder, as the Sogei class path stays inside the staging folder.
    std::vector<XString> entries;
    CCatalogoControlli::classPathEntries(catalogue.getJClassList(), &entries);
    for (const XString& entry : entries) {
        if (!CCatalogoControlli::isDamagedValue(entry)) continue;
        fileLog << "Voce di classpath non valida nel catalogo dei Controlli Sogei: '" + entry + "'!\n";
        throw CFailure("ATTENZIONE\nMotore di Gerico per l'anno " + referenceYear + " non disponibile!");
    }
    // What an untrusted writer could have written is never run: the installation folder, the
    // runtime with what it maps as it starts, and every class-path entry.
    const CWriteAccess::Verdict folder = CWriteAccess::judge(gerico, workFolder);
    if (!folder.ok()) throw CFailure(CWriteAccess::report(folder, false));
    std::vector<std::string> loaded;
    loaded.reserve(entries.size());
    for (const XString& entry : entries) loaded.push_back(EFile(entry).absoluteFrom(gerico));
    const CWriteAccess::Verdict runtime = java.judgeFor(loaded);
    if (!runtime.ok()) throw CFailure(CWriteAccess::report(runtime, false));
    // The installation may be a link (another disk): it is the tree's own folder.
    if (!CFileAccess::enterFolder(gerico)) {
        throw CFailure("ATTENZIONE\nImpossibile impostare come cartella corrente la cartella " + gerico + "!");
    }

    const XString classPath = catalogue.getJClassList().replace(";", "\":\"");
    CJavaArguments command(" -mx256m -Dfile.encoding=\"Cp1252\" -cp \"" + classPath + "\" " + catalogue.dgnClass + " "
                           + catalogue.wriClass + " -elabora ");
    command.appendQuoted(sourceFile);
    fileLog << "Parametri comando JAVA di " + catalogue.moduleTitle + " : " + command.text() + "\n";
    // A run that a signal ended or cut short is no success, whatever it left: its outcome goes.
    java.run(command);
    const bool interrupted = CCommand::cutShort(java.ending());
    CEngineOutput::logEnding("JAVA di " + catalogue.moduleTitle, java.ending());
    // An empty outcome, or one on a disk that filled up, is no outcome: the disk may have cut it short.
    if (interrupted || !CEngineOutput::outputStands(outcome)) {
        // No outcome stands beside the report of a run that failed.
        CEngineOutput::remove(outcome, kept);
        fileLog << "Errore nella generazione del file di esito di " + catalogue.moduleTitle + " '" + outcome
                       + "', per maggiori dettagli provare a lanciare il comando JAVA direttamente da shell.\n";
        throw CFailure("ATTENZIONE\nIl motore di " + catalogue.moduleTitle + " non ha generato il file di esito!");
    }
    fileLog << "Cancellazione del file temporaneo '" + temporary + "'.\n";
    CEngineOutput::remove(temporary, kept);
}

bool CGericoEngine::runsFor(const std::string& controlCode)
{
    return controlCode.find("GERICO") != std::string::npos;
}
