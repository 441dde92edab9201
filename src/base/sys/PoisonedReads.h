#pragma once

// Forced on every source of the launcher (-include, see CMakeLists.txt): a line is read only
// through CDataFile::ReadLn and ReadLnPart, whose answer tells a line, the end of the file
// and a stop apart. The standard readers that tell a line too long or a failed read through
// a fail bit or a return value, which a loop takes for the end, do not compile. The headers
// that declare them come first, so that only a use of them is refused.
#include <cstdio>
#include <fstream>
#include <istream>
#include <sstream>
#include <stdio.h>
#include <string>

#pragma GCC poison getline getdelim fgets gets ifstream istringstream
