/*
 * Holds the process id as text taken at construction, and one process-wide executable path, unset
 * until setOwnExecutable runs.
 */
#include "EProcess.h"

#include <cstdint>
#include <unistd.h>

namespace {

std::optional<XString> ownExecutablePath;

} // namespace

EProcess::EProcess() : XString(std::to_string(static_cast<std::uint32_t>(getpid()))) {}

std::optional<XString> EProcess::ownExecutable()
{
    return ownExecutablePath;
}

void EProcess::setOwnExecutable(const std::string& path)
{
    ownExecutablePath = XString(path);
}
