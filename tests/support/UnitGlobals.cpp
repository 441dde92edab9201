// The two global logs, which the launcher defines in its main source.
#include "base/CDataFile.h"
#include "base/CEventLog.h"

CEventLog fileLog;
CDataFile fileTelematicoLog;
