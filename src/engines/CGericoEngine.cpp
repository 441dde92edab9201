#include "CGericoEngine.h"

#include "CEngineOutput.h"
#include "CEngineRun.h"
#include "CGerico.h"
#include "CSogeiEngine.h"

#include "base/CEventLog.h"
#include "base/CFailure.h"
#include "base/CProtectedFiles.h"
#include "base/CTreeLayout.h"
#include "base/CWriteAccess.h"
#include "base/sys/CFileAccess.h"
#include "base/sys/CInterruption.h"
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
    // Runs on one source share its outcome and its report: they take turns.
    CEngineRun state(CTreeLayout(workFolder), sourceFile);
    // The run ends in the working folder, whatever happened.
    state.returnTo(workFolder);
    if (state.interrupted()) return;
    try {
        run(state);
    } catch (const CFailure& failure) {
        CEngineOutput::reportFailure(failure.what(), sourceFile + ".log", sourceFile);
    }
}

void CGericoEngine::run(CEngineRun& state) const
{
    const CProtectedFiles& kept = state.kept();
    CEngineOutput::requireInput(sourceFile, state.input(sourceFile), kept,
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
    fileLog << "Anno di riferimento Gerico : " + referenceYear + "\n";
    const auto type =
        integration == INTEGRATION_LOCAL ? CCatalogoControlli::CONTROL_INTERNI : CCatalogoControlli::CONTROL_GERICO;
    const XString unavailable = "ATTENZIONE\nMotore di Gerico per l'anno " + referenceYear + " non disponibile!";
    // A catalogue that an untrusted writer could have written is not read.
    const CResult<CCatalogueRecord> found =
        CCatalogoControlli(workFolder).findControlli(type, controlCode, referenceYear);
    if (!found.ok()) throw CFailure(found.failure().reportOr(unavailable));
    const CCatalogueRecord& record = found.value();
    const CGerico gerico(installationIntegration(integration), CGerico::typeOf(record.gericoType()), workFolder,
                         referenceYear);
    state.useJava(workFolder, record.javaVersion());
    state.requireJava("ATTENZIONE\nImpossibile determinare il motore di JAVA, impossibile eseguire il motore di "
                      + record.moduleTitle() + "!");
    // Every entry of the class path, split as Java splits it, stays inside the installation
    // folder, Java's current folder, as the Sogei class path stays inside the staging folder.
    const XString classPath = classPathOf(record);
    std::vector<XString> entries;
    CCatalogoControlli::classPathEntries(classPath, &entries);
    for (const XString& entry : entries) {
        if (!CCatalogoControlli::isDamagedValue(entry)) continue;
        fileLog << "Voce di classpath non valida nel catalogo dei Controlli Sogei: '" + entry + "'!\n";
        throw CFailure(unavailable);
    }
    // What an untrusted writer could have written is never run: the installation folder, the
    // runtime with what it maps as it starts, and every class-path entry.
    const CWriteAccess::Verdict folder = CWriteAccess::judge(gerico, workFolder);
    if (!folder.ok()) throw CFailure(CWriteAccess::report(folder, false));
    std::vector<std::string> loaded;
    loaded.reserve(entries.size());
    for (const XString& entry : entries) loaded.push_back(EFile(entry).absoluteFrom(gerico));
    state.judgeJava(loaded);
    // The installation may be a link (another disk): it is the tree's own folder.
    if (!CFileAccess::enterFolder(gerico)) {
        throw CFailure("ATTENZIONE\nImpossibile impostare come cartella corrente la cartella " + gerico + "!");
    }

    const XString& title = record.moduleTitle();
    CEngineRun::JavaStep command{"JAVA di " + title,
                                 nullptr,
                                 CJavaArguments(" -mx256m -Dfile.encoding=\"Cp1252\" -cp \""
                                                + classPath.replace(";", "\":\"") + "\" " + record.dgnClass() + " "
                                                + record.wriClass() + " -elabora "),
                                 {outcome},
                                 "di esito di " + title,
                                 "ATTENZIONE\nIl motore di " + title + " non ha generato il file di esito!"};
    command.command.appendQuoted(sourceFile);
    // No outcome stands beside the report of a run that failed.
    state.runJava(command);
    // The outcome is the result: a temporary file that stays beside it (or that Gerico never
    // wrote) changes nothing of it.
    fileLog << "Cancellazione del file temporaneo '" + temporary + "'.\n";
    (void)CEngineOutput::remove(temporary, kept);
}

XString CGericoEngine::classPathOf(const CCatalogueRecord& record)
{
    // A code that holds GERICO but names no installation of its own (neither GERICO nor
    // GERICOAS) is taken for a Sogei control's record, whose JARs lie one above its run
    // folder: its entries then leave the installation folder, and the run refuses them.
    if (record.gericoType() == 0) return CSogeiEngine::classPathOf(record);
    return record.jClassList();
}
