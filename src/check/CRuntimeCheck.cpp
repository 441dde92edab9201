#include "CRuntimeCheck.h"

#include "base/CWriteAccess.h"
#include "base/XString.h"
#include "base/sys/CFileAccess.h"
#include "base/sys/CInterruption.h"
#include "java/CJava.h"

#include <algorithm>

using enum CFindings::Verdict;

CResult<std::string> CRuntimeCheck::checkJava(const std::string& version)
{
    const EFolder& workPath = context_.workPath();
    const CJava::Runtime found = CJava::internalRuntime(workPath, version);
    const EFile& runtime = found.path;
    const bool fallback = found.fallback;
    const std::string check = "Java " + version;
    const auto usableOr = [&runtime](bool usable) -> CResult<std::string> {
        if (usable) return std::string(runtime);
        return CResultFailure{0, ""};
    };
    const auto seen = checked_.find(runtime);
    if (seen != checked_.end()) return usableOr(seen->second);
    if (CInterruption::interrupted()) return usableOr(false);

    bool usable = false;
    if (!runtime.exists()) {
        const std::string asked = context_.layout().javaRuntime(version);
        context_.add(FAIL, check, asked,
                     "missing" + context_.missingNote(asked)
                         + (fallback ? ", and so is the default " + std::string(CJava::DEFAULT_VERSION)
                                           + context_.missingNote(runtime)
                                     : "")
                         + ": install that Java runtime there");
    } else if (!CFileAccess::isExecutableFile(runtime)) {
        context_.add(FAIL, check, runtime,
                     "not an executable file" + context_.linkNote(runtime) + ": make it executable (chmod +x)");
    } else if (const CResult<CJudgedProgram, CWriteAccess::Verdict> judged = CJava::judge(runtime, workPath, {});
               !judged.ok()) {
        // Never run, not even to ask its version: the runtime and what it maps as it starts.
        context_.refused(check, judged.failure());
    } else if (const CResult<std::string> asked = CJava::askVersion(runtime, workPath, JAVA_ANSWER_SECONDS);
               !asked.ok()) {
        // A runtime whose answer a stop signal cut short was not checked: nothing is said of it.
        if (CInterruption::interrupted()) return usableOr(false);
        context_.add(FAIL, check, runtime, asked.failure().text + ": repair or replace that runtime");
    } else {
        usable = true;
        const std::string& answer = asked.value();
        context_.add(fallback ? WARN : OK, check, runtime,
                     fallback
                         ? "missing: the runs take the default " + std::string(CJava::DEFAULT_VERSION) + " (" + answer
                               + "); install " + CTreeLayout::JAVA_ROOT + version + "/ to run what the catalogue asks"
                         : answer);
    }
    checked_[runtime] = usable;
    return usableOr(usable);
}

bool CRuntimeCheck::carries(const std::string& codeset, const std::string& bytes)
{
    const auto ascii = [](char c) { return (c & 0x80) == 0; };
    if (std::all_of(bytes.begin(), bytes.end(), ascii)) return true;
    if (codeset == "ISO-8859-1") return true;
    if (codeset != "UTF-8") return false;
    for (size_t at = 0; at < bytes.size();) {
        const size_t length = ascii(bytes[at]) ? 1 : XString::utf8Length(bytes, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

const std::string& CRuntimeCheck::codeset()
{
    if (!codeset_.empty()) return codeset_;
    codeset_ = CJava::environmentCodeset();
    // The runtimes decode the paths: the first usable one says what they take from this
    // environment, which a launcher linked statically may not see for itself.
    for (const auto& [runtime, usable] : checked_) {
        if (codeset_ == "UTF-8" || !usable || CInterruption::interrupted()) break;
        const CResult<std::string> answer = CJava::askCodeset(runtime, context_.workPath(), JAVA_ANSWER_SECONDS);
        if (answer.ok()) codeset_ = answer.value();
        break;
    }
    return codeset_;
}

void CRuntimeCheck::checkPathValue(const std::string& check, const std::string& value)
{
    if (carries("", value) || carries(codeset(), value)) return;
    const bool utf8 = carries("UTF-8", value);
    context_.add(FAIL, check, value,
                 std::string(utf8 ? "non-ASCII bytes" : "bytes that are not UTF-8")
                     + " that the runtime's character set " + codeset()
                     + " cannot carry, in a path Java is given: every run of this record fails; "
                     + (utf8 ? "run quorvane under a UTF-8 locale (such as C.UTF-8)"
                             : "give the value, and what it names, a UTF-8 (or ASCII) name"));
}

void CRuntimeCheck::checkLocale(const std::string& tree)
{
    const std::string paths = tree + context_.workPath();
    if (carries("", paths) || carries(codeset(), paths)) return;
    // Bytes that are not UTF-8 no locale of the usual kind carries: the folders must change.
    const bool utf8 = carries("UTF-8", paths);
    context_.add(
        FAIL, "locale", tree,
        std::string(utf8 ? "the install path holds non-ASCII bytes" : "the install path holds bytes that are not UTF-8")
            + " and the locale's character set is " + codeset() + ": Java cannot find its classes there; "
            + (utf8 ? "run quorvane under a UTF-8 locale (such as C.UTF-8)"
                    : "give its folders UTF-8 (or ASCII) names and run quorvane under a UTF-8 locale (such "
                      "as C.UTF-8)"));
}
