// The global logs are silenced: the fuzz targets exercise the parsers, not the log.
#include "base/CEventLog.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fileLog.DisableOutput();
    return 0;
}
