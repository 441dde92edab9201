#pragma once

#include "CCheckContext.h"
#include "CCheckedRecord.h"

#include <string>

// The Gerico installation of a record, as its run enters it and loads its class path.
class CGericoCheck
{
public:
    explicit CGericoCheck(CCheckContext& context) : context_(context) {}

    void checkGericoFolder(const CCheckedRecord& record, const std::string& check);

private:
    // What the Gerico run judges before Java starts: its folder and every class-path entry.
    bool checkGericoClassPath(const CCheckedRecord& record, const std::string& check, const std::string& folder);

    CCheckContext& context_;
};
