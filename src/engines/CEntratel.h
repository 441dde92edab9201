#pragma once

#include "base/EFolder.h"

// The folder of an Entratel installation. Nothing here can locate one, so the
// path stays empty and Entratel controls always report it as not installed.
class CEntratel : public EFolder
{
public:
    CEntratel() = default;
    ~CEntratel() override = default;
};
