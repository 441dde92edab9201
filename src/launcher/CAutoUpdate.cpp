#include "CAutoUpdate.h"

#include "base/EProcess.h"

bool CAutoUpdate::check(std::vector<std::string>&)
{
    exeFile = EFile(EProcess().getProcessFullPath());
    return true;
}
