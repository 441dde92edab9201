#pragma once

#include "CCheckContext.h"
#include "CCheckedRecord.h"

#include <string>
#include <unordered_map>
#include <utility>

// The staging of the Sogei controls, as a run would meet it, asked without copying: each
// JAR of a record's class path and its staged copy, and each year's staging folder.
class CStagingCheck
{
public:
    explicit CStagingCheck(CCheckContext& context) : context_(context) {}

    void checkSogeiJars(const CCheckedRecord& record, const std::string& check);
    // `temptermBlocked`: the folder of every staging folder has a FAIL, which is not said again.
    void checkStagingFolder(const std::string& year, bool temptermBlocked);

private:
    // The findings of one class-path entry.
    void checkJar(const std::string& entry, const std::string& year, const std::string& check);

    CCheckContext& context_;
    // The findings each class-path entry of a year got the first time it was checked (their
    // places in the findings): every record naming it again gets the same, looked at once.
    std::unordered_map<std::string, std::pair<size_t, size_t>> checkedJars_;
};
