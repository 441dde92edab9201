#pragma once

#include "CCheckContext.h"

// What the update mode needs: the online catalogue, each of its downloads, and the carrier.
class CUpdateCheck
{
public:
    explicit CUpdateCheck(CCheckContext& context) : context_(context) {}

    void checkOnlineCatalogue();
    // A missing carrier is a FAIL when there is an online catalogue, else a warning.
    void checkCarrier();

private:
    CCheckContext& context_;
    bool onlineCatalogue_ = false;
};
