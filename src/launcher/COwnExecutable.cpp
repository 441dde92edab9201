#include "COwnExecutable.h"

#include "base/EFile.h"
#include "base/EFolder.h"
#include "base/EProcess.h"
#include "base/sys/CFileAccess.h"

#include <cstdlib>

namespace {

// The search path a shell uses when PATH is not set.
const char* const DEFAULT_PATH = "/bin:/usr/bin";

// The first word of a command line: up to the first blank, or the text between a leading
// quote and the matching one, without the quotes.
std::string firstWord(XString text)
{
    text.trim();
    if (text.empty()) return text;
    const char first = text[0];
    if (first == '"' || first == '\'') {
        const size_t close = text.find(first, 1);
        return text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    return text.substr(0, text.find(' '));
}

// The path that `name` (argv[0], or the text of it that counts) names, as a shell would find it.
std::string resolve(std::string name, const std::vector<std::string>& arguments, const std::string& folder,
                    const char* path)
{
    if (!name.empty() && (name[0] == '"' || name[0] == '\'')) {
        // A quoted start: the quoted text, without the quotes, as the command line shows it.
        std::string commandLine;
        for (const std::string& argument : arguments) commandLine += (commandLine.empty() ? "" : " ") + argument;
        name = firstWord(commandLine);
    }
    if (name.empty()) return name;
    if (name.find('/') != std::string::npos) return EFile(name).absoluteFrom(folder);

    // As a shell looks a command up: each folder of the search path in turn, an empty
    // entry meaning the current folder.
    const std::string searchPath = path != nullptr ? path : DEFAULT_PATH;
    size_t start = 0;
    for (;;) {
        const size_t colon = searchPath.find(':', start);
        const std::string entry =
            searchPath.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        EFile candidate = EFile((entry.empty() ? std::string(".") : entry) + "/" + name).absoluteFrom(folder);
        if (CFileAccess::isExecutableFile(candidate)) return candidate;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return std::string();
}

bool namesAFile(const std::string& path)
{
    return !path.empty() && EFile(path).exists();
}

} // namespace

std::string COwnExecutable::locate(const std::vector<std::string>& arguments, const std::string& folder,
                                   const char* path)
{
    if (arguments.empty()) return std::string();
    const std::string& name = arguments[0];
    // The executable path starts at the first character that is not a blank; only when that
    // names no file is the text as given tried (a name that really begins with blanks).
    const size_t first = name.find_first_not_of(' ');
    if (first == 0 || first == std::string::npos) return resolve(name, arguments, folder, path);
    std::string found = resolve(name.substr(first), arguments, folder, path);
    if (namesAFile(found)) return found;
    std::string asGiven = resolve(name, arguments, folder, path);
    return namesAFile(asGiven) ? asGiven : found;
}

EFile COwnExecutable::find(const std::vector<std::string>& arguments)
{
    EFile executable(locate(arguments, EFolder::current(), std::getenv("PATH")));
    EProcess::setOwnExecutable(executable);
    return executable;
}
