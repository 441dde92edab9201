#pragma once

#include "CCheckContext.h"

#include <string>

// Who checks, and where: the user whose findings these are, the working path the
// executable leads to, and the folder of every staging folder, below which every run stages
// and runs.
class CSetupCheck
{
public:
    explicit CSetupCheck(CCheckContext& context) : context_(context) {}

    void checkUser();
    void checkWorkingPath();

    // The working path resolved (links followed), for the locale.
    const std::string& tree() const { return tree_; }
    // Whether the folder of every staging folder has a FAIL, which the staging findings do
    // not repeat.
    bool temptermBlocked() const { return temptermBlocked_; }

private:
    CCheckContext& context_;
    std::string tree_;
    bool temptermBlocked_ = false;
};
