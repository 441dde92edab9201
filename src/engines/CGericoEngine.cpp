#include "CGericoEngine.h"

#include "CEngineOutput.h"
#include "CGerico.h"

#include "base/CEventLog.h"
#include "catalogue/CCatalogoControlli.h"
#include "java/CJava.h"
#include "java/CJavaArguments.h"

#include <memory>
#include <unistd.h>

namespace {

const char* const DIGITS = "0123456789";

// The two-digit number that Gerico puts in its file names: the last two characters
// of the source name without extension, when both are digits and the name is longer.
XString fileNumber(const EFile& source)
{
    const XString extension = source.getExtension();
    const EFile stem(extension.empty() ? XString(source) : source.replaceLast("." + extension, ""));
    const XString name = stem.getFileName();
    if (name.size() > 2 && name.find_first_not_of(DIGITS, name.size() - 2) == std::string::npos) {
        return name.substr(name.size() - 2);
    }
    return XString();
}

} // namespace

CGericoEngine::CGericoEngine(EFile sourceFile_, EFolder workFolder_, XString controlCode_, XString referenceYear_,
                             IntegrationType integration_, bool show_)
    : sourceFile(std::move(sourceFile_)), workFolder(std::move(workFolder_)), referenceYear(std::move(referenceYear_)),
      controlCode(std::move(controlCode_)), integration(integration_), show(show_)
{
}

void CGericoEngine::start()
{
    std::unique_ptr<CGerico> gerico;
    std::unique_ptr<CJava> java;
    CProtectedFiles kept;
    kept.protect(sourceFile);
    try {
        if (!sourceFile.exists()) {
            throw std::string("ATTENZIONE\nIl file di origine per il calcolo degli Studi di Settore '" + sourceFile
                              + "' non esiste o non e' accessibile!");
        }
        CCatalogoControlli catalogue;
        catalogue.baseFolder = workFolder;
        fileLog << "Anno di riferimento Gerico : " + referenceYear + "\n";
        const auto type =
            integration == INTEGRATION_LOCAL ? CCatalogoControlli::CONTROL_INTERNI : CCatalogoControlli::CONTROL_GERICO;
        if (!catalogue.findControlli(type, controlCode, referenceYear)) {
            throw std::string("ATTENZIONE\nMotore di Gerico per l'anno " + referenceYear + " non disponibile!");
        }
        gerico = std::make_unique<CGerico>(static_cast<CGerico::IntegrationType>(integration),
                                           static_cast<CGerico::GericoType>(catalogue.gericoType), workFolder,
                                           referenceYear);
        java = std::make_unique<CJava>(static_cast<CJava::JavaType>(integration), workFolder, catalogue.javaVersion);
        fileLog << "Rilevato JAVA nel percorso : " + *java + "\n";
        if (!java->exists()) {
            throw std::string(
                "ATTENZIONE\nImpossibile determinare il motore di JAVA, impossibile eseguire il motore di "
                + catalogue.moduleTitle + "!");
        }
        if (chdir(gerico->c_str()) != 0) {
            throw std::string("ATTENZIONE\nImpossibile impostare come cartella corrente la cartella " + *gerico + "!");
        }

        const XString number = fileNumber(sourceFile);
        const EFile outcome(sourceFile.getFolder() + "/" + "esito" + number + ".txt");
        const EFile temporary(sourceFile.getFolder() + "/" + "Gerico" + number + ".txt");
        CEngineOutput::removeStale(outcome, kept);

        const XString classPath = catalogue.getJClassList().replace(";", "\":\"");
        CJavaArguments command(" -mx256m -Dfile.encoding=\"Cp1252\" -cp \"" + classPath + "\" " + catalogue.dgnClass
                               + " " + catalogue.wriClass + " -elabora ");
        command.appendQuoted(sourceFile);
        fileLog << "Parametri comando JAVA di " + catalogue.moduleTitle + " : " + command.text() + "\n";
        if (show) java->showConsole = true;
        java->run(command);

        if (!outcome.exists()) {
            fileLog << "Errore nella generazione del file di esito di " + catalogue.moduleTitle + " '" + outcome
                           + "', per maggiori dettagli provare a lanciare il comando JAVA direttamente da shell.\n";
            throw std::string("ATTENZIONE\nIl motore di " + catalogue.moduleTitle
                              + " non ha generato il file di esito!");
        }
        fileLog << "Cancellazione del file temporaneo '" + temporary + "'.\n";
        CEngineOutput::remove(temporary, kept);
        CEngineOutput::removeStale(EFile(sourceFile + ".log"), kept, false);
    } catch (const std::string& message) {
        CEngineOutput::reportFailure(message, sourceFile + ".log");
    }
    [[maybe_unused]] const int ignored = chdir(workFolder.c_str());
}
