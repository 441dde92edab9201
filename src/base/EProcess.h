#pragma once

#include "XString.h"

#include <optional>
#include <string>

// The running process, named by its id (decimal text), and the executable it runs.
class EProcess : public XString
{
public:
    EProcess();
    ~EProcess() override = default;

    EProcess(const EProcess&) = default;
    EProcess(EProcess&&) = default;
    EProcess& operator=(const EProcess&) = default;
    EProcess& operator=(EProcess&&) = default;

    // The executable of the running program as the launcher located it from its own start
    // (set with setOwnExecutable, which main does before anything asks); none until then.
    static std::optional<XString> ownExecutable();
    static void setOwnExecutable(const std::string& path);
};
