#pragma once

#include "CCheckContext.h"

#include <map>
#include <string>

// The Java runtimes the catalogue's records lead to, each looked at once, and whether Java
// can decode a non-ASCII install path in this environment.
class CRuntimeCheck
{
public:
    explicit CRuntimeCheck(CCheckContext& context) : context_(context) {}

    // The runtime a record's Java version leads to, looked at the first time it is asked;
    // "" when the record cannot run.
    std::string checkJava(const std::string& version);
    // Whether Java can decode the install path (`tree`, resolved, and the working path),
    // asked after the runtimes are known.
    void checkLocale(const std::string& tree);

    // How long `java -version` may take.
    static constexpr int JAVA_ANSWER_SECONDS = 5;

private:
    CCheckContext& context_;
    std::map<std::string, bool> checked_; // runtime path: usable
};
