#include "CEngineRun.h"

#include "CEngineOutput.h"

#include "base/CEventLog.h"
#include "base/CFailure.h"
#include "base/CResult.h"
#include "base/CWriteAccess.h"
#include "base/sys/CCommand.h"
#include "base/sys/CInterruption.h"

namespace {

// The protection of the input, learnt before the run waits for its turn; `found` is what the
// input finally names.
CProtectedFiles protecting(const EFile& input, CFileAccess::Presence& found)
{
    CProtectedFiles kept;
    found = kept.protect(input);
    return kept;
}

} // namespace

CEngineRun::CEngineRun(const CTreeLayout& layout, const EFile& input)
    : kept_(protecting(input, input_)), turn_(layout, input, input_)
{
}

CFileAccess::Presence CEngineRun::input(const EFile& input) const
{
    return turn_.waited() ? CFileAccess::presence(input, true) : input_;
}

CJava& CEngineRun::useJava(const std::string& base, const std::string& version)
{
    return java_.emplace(base, version);
}

void CEngineRun::requireJava(const std::string& missing) const
{
    const CJava& java = *java_;
    fileLog << "Rilevato JAVA nel percorso : " + java + "\n";
    if (!java.exists()) {
        java.logLink();
        throw CFailure(missing);
    }
}

void CEngineRun::judgeJava(const std::vector<std::string>& loaded)
{
    const CResult<void, CWriteAccess::Verdict> runtime = java_->judgeFor(loaded);
    if (!runtime.ok()) throw CFailure(CWriteAccess::report(runtime.failure(), false));
}

void CEngineRun::runJava(const JavaStep& step)
{
    CJava& java = *java_;
    const EFile& output = step.outputs.front();
    fileLog << "Parametri comando " + step.name + " : " + step.command.text() + "\n";
    // A step that a signal ended or cut short is no success, whatever files it left.
    CResult<void> ran;
    bool interrupted = false;
    {
        std::optional<CInterruption::Step> part;
        if (step.part != nullptr) part.emplace(step.part);
        ran = java.run(step.command);
        interrupted = CCommand::cutShort(java.ending());
    }
    CEngineOutput::logEnding(step.name, java.ending());
    // An empty output, or one on a disk that filled up, is no output: the disk may have cut it
    // short. A Java that was never started wrote none, whatever stands there.
    if (interrupted || !CEngineOutput::outputStands(output) || !ran.ok()) {
        // What the failed step wrote goes with it: no output of a failure stands beside its report.
        // One that stays (or was never written) changes nothing of the failure the report gives.
        for (const EFile& file : step.outputs) (void)CEngineOutput::remove(file, kept_);
        fileLog << "Errore nella generazione del file " + step.output + " '" + output
                       + "', per maggiori dettagli provare a lanciare il comando JAVA direttamente da shell.\n";
        throw CFailure(step.failure);
    }
}
