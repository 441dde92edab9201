// The two global logs, silenced: the fuzz targets exercise the parsers, not the log.
#include "base/CDataFile.h"
#include "base/CEventLog.h"

CEventLog fileLog;
CDataFile fileTelematicoLog;

namespace {

struct Silence
{
    Silence() { fileLog.DisableOutput(); }
} silence;

} // namespace
