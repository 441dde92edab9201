#include "EFolder.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

bool EFolder::exists() const
{
    DIR* dir = opendir(c_str());
    if (dir == nullptr) return false;
    closedir(dir);
    return true;
}

bool EFolder::create() const
{
    std::string path(*this);
    std::vector<std::string> pending;
    for (;;) {
        if (path.size() <= 1) return false;
        if (mkdir(path.c_str(), 0775) == 0 || errno == EEXIST) break;
        if (path.back() == '/') path.pop_back();
        pending.push_back(path);
        const size_type slash = path.rfind('/');
        if (slash == npos) return false;
        path.erase(slash);
    }
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
        if (mkdir(it->c_str(), 0775) != 0 && errno != EEXIST) return false;
    }
    return true;
}

bool EFolder::deleteFolder() const
{
    if (empty()) return false;
    if (!exists()) return true;
    return rmdir(c_str()) == 0;
}
