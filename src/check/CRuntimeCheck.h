#pragma once

#include "CCheckContext.h"

#include "base/CResult.h"

#include <map>
#include <string>

// The Java runtimes the catalogue's records lead to, each looked at once, and whether Java
// can decode a non-ASCII install path in this environment.
class CRuntimeCheck
{
public:
    explicit CRuntimeCheck(CCheckContext& context) : context_(context) {}

    // The runtime a record's Java version leads to, looked at the first time it is asked.
    // Fails, with no text of its own, when the record cannot run there: the findings say why.
    CResult<std::string> checkJava(const std::string& version);
    // Whether Java can decode a catalogue value of the record `check` that becomes part of a
    // path it is given (the year of its folders, a class-path entry), asked once the record's
    // runtime is known: a FAIL when not.
    void checkPathValue(const std::string& check, const std::string& value);
    // Whether Java can decode the install path (`tree`, resolved, and the working path), with
    // the character set it takes for paths in this environment; asked after the runtimes are
    // known.
    void checkLocale(const std::string& tree);
    // Whether the character set `codeset` carries every byte of `bytes`: UTF-8 a text of
    // valid UTF-8, ISO-8859-1 any byte, any other set (ASCII, whose name is ANSI_X3.4-1968,
    // and those whose table the check does not hold) only bytes below 0x80.
    static bool carries(const std::string& codeset, const std::string& bytes);

    // How long `java -version` may take.
    static constexpr int JAVA_ANSWER_SECONDS = 5;

private:
    CCheckContext& context_;
    std::map<std::string, bool> checked_; // runtime path: usable
    // The character set Java takes for paths, learnt the first time it is needed.
    const std::string& codeset();
    std::string codeset_;
};
