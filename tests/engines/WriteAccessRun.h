#pragma once

// The tests of runs on a shared host (WriteAccessRunTest.cpp, WriteAccessSharedTreeTest.cpp):
// one tree for every mode owned by its runner, the users that share it or plant entries in
// it, and the report of a refused entry.
#include "HostTree.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace writeaccess {

using qtest::HostTree;

inline const std::string CATALOGUE = qtest::catalogue({qtest::SogeiRecord().temp("dgn.tmp"), qtest::gericoRecord()});

// Users without a name: the product's group, two of its users and a stranger.
inline const uid_t GROUP = 64100;
inline const uid_t USER = 64101;
inline const uid_t PEER = 64102;
inline const uid_t STRANGER = 64103;

// The words that run a program as `uid`, with the primary group `gid` and no other group.
inline std::vector<std::string> as(uid_t uid, gid_t gid)
{
    return {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid), "--clear-groups",
            "--"};
}

// The words that run a program as `uid` (0: root) with its own group and, besides, the
// product's group GROUP: a member of the group that shares the tree.
inline std::vector<std::string> asMember(uid_t uid)
{
    std::vector<std::string> words{"/usr/bin/setpriv"};
    if (uid != 0) words.insert(words.end(), {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid)});
    words.insert(words.end(), {"--groups=" + std::to_string(GROUP), "--"});
    return words;
}

// A shell command run in the tree's root as `uid` (0: as root); its exit status.
inline int shell(const HostTree& host, uid_t uid, const std::string& command)
{
    qtest::RunOptions options;
    options.cwd = host.root();
    std::vector<std::string> argv = uid == 0 ? std::vector<std::string>{} : as(uid, uid == PEER ? GROUP : uid);
    argv.insert(argv.end(), {"/bin/sh", "-c", command});
    const qtest::RunResult result = qtest::runProcess(argv, options);
    EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.err;
    return result.exitCode;
}

inline std::string octal(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return text;
}

// The report of a refused entry, with the run's "ATTENZIONE\n" and the report's two line ends.
inline std::string refusal(bool folder, bool sticky, const std::string& entry, uid_t owner, mode_t mode,
                           const std::string& used)
{
    std::string text = std::string("ATTENZIONE\n") + (folder ? "La cartella '" : "Il file '") + entry
                       + "' (proprietario " + std::to_string(owner) + ", permessi " + octal(mode)
                       + ") e' scrivibile da chiunque" + (sticky ? "" : " senza sticky bit") + ": impossibile usare '"
                       + used + "'!\n";
    if (sticky) {
        text += "Correggere con chmod o-w '" + entry
                + "' (per condividere l'installazione tra piu' utenti usare un gruppo).";
    } else {
        text += "Correggere con chmod +t '" + entry + "' oppure con chmod o-w '" + entry + "'.";
    }
    return text;
}

// One tree for every mode, owned by its runner (root, or USER): the Sogei module and Gerico
// of 2011, a carrier that answers at once, the inputs' folders.
class WriteAccessRun : public testing::Test
{
protected:
    // `runner` 0 is root. The tree lies in a folder of its own ("tree"), so that the folder
    // above its top can be changed.
    void prepare(HostTree& host, uid_t runner) const
    {
        host.prepareEveryMode(CATALOGUE);
        host.write("in/a.tel", "DGN:TEMP dgn.tmp\n");
        host.write("st/model07.xml", "data\n");
        host.makeDirs("tempterm/zk/2011");
        const std::string above = host.ownFolderAbove();
        if (!above.empty()) chmod(above.c_str(), 0755);
        if (runner != 0) shell(host, 0, "chown -R " + std::to_string(runner) + ":" + std::to_string(runner) + " .");
    }

    qtest::RunOptions as(uid_t runner) const
    {
        qtest::RunOptions options;
        if (runner != 0) options.prefix = writeaccess::as(runner, runner);
        return options;
    }

    HostTree::Run sogei(const HostTree& host, uid_t runner) const
    {
        return host.run({host.path("in/a.tel"), "730", "2011", "x"}, as(runner));
    }
    HostTree::Run gerico(const HostTree& host, uid_t runner) const
    {
        return host.run({host.path("st/model07.xml"), "GERICO", "2011", "x"}, as(runner));
    }
    HostTree::Run update(const HostTree& host, uid_t runner) const
    {
        return host.run({"--UPDATE", host.path("out/upd.txt")}, as(runner));
    }
    HostTree::Run check(const HostTree& host, uid_t runner) const { return host.run({"--check"}, as(runner)); }

    // The FAIL line of --check that names `entry`, or "".
    static std::string failLine(const HostTree::Run& run, const std::string& entry)
    {
        for (const std::string& line : qtest::splitLines(run.result.out)) {
            if (line.rfind("FAIL", 0) == 0 && qtest::contains(line, entry)) return line;
        }
        return "";
    }
};

inline const uid_t RUNNERS[] = {0, USER};

inline std::string who(uid_t runner)
{
    return runner == 0 ? "root" : "an unprivileged runner";
}

} // namespace writeaccess
