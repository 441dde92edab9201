#pragma once

// The reference carrier's tests (ReferenceCarrierTest.cpp, ReferenceCarrierRequestTest.cpp):
// a host tree with the reference carrier, a real HTTP server and one module to update.
#include "HostTree.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace referencecarrier {

using qtest::HostTree;
using Behaviour = qtest::HttpServer::Behaviour;

inline const std::string TITLE = "Aggiornamento controllo Sogei\n-----------------------------\n\n";
inline const std::string DETAIL = "\n\nDettaglio scaricamento\n----------------------\n\n";
inline const std::string NEW = "Installata nuova versione dei controlli Sogei.\n";
inline const std::string CURRENT = "Il controllo Sogei risulta gia' aggiornato.\n";
inline const std::string COLUMN = "Modulo" + std::string(20, '.');

class ReferenceCarrier : public testing::Test
{
protected:
    void SetUp() override
    {
        host.write("ozl/carrier-hat.sh", qtest::readFile(qtest::referenceCarrier()));
        chmod(host.path("ozl/carrier-hat.sh").c_str(), 0755);
        host.write("tempterm/zk/2011/m.jar", "old jar");
        host.makeDirs("out");
        server.stallMs = 4000;
    }

    // Updates one module "Modulo" whose address is `url` under the fixture's umask; gives the report.
    std::string update(const std::string& url, const std::string& timeout = "1500",
                       const std::string& localYear = "2011")
    {
        const size_t slash = url.rfind('/');
        host.write("zk/controlli_online.txt",
                   "x|" + localYear + "|Modulo|" + url.substr(0, slash + 1) + "|" + url.substr(slash + 1) + "|\n");
        qtest::RunOptions options;
        options.prefix = underUmask(umask);
        // Permission bits bind root only without its override capabilities (setpriv, root only).
        if (bound) options.prefix.insert(options.prefix.begin(), BOUND.begin(), BOUND.end());
        options.env = env;
        host.run({"--UPDATE", host.path("out/upd.txt"), timeout}, options);
        return host.read("out/upd.txt");
    }

    // The words that run a program under `mask`.
    static std::vector<std::string> underUmask(const std::string& mask)
    {
        return {"/bin/sh", "-c", "umask " + mask + " && exec \"$@\"", "sh"};
    }

    // The files in the staging folder of 2011, as "name content".
    std::vector<std::string> staged() const
    {
        std::vector<std::string> files;
        for (const std::string& name : qtest::listDir(host.path("tempterm/zk/2011"))) {
            files.push_back(name + " " + host.read("tempterm/zk/2011/" + name));
        }
        return files;
    }

    HostTree host;
    qtest::HttpServer server;
    std::string umask = "022";
    bool bound = false;
    std::vector<std::string> env;
    const std::vector<std::string> BOUND = {"/usr/bin/setpriv", "--bounding-set", "-dac_override,-dac_read_search",
                                            "--"};
};

// The mode a file newly created under `mask` gets.
inline mode_t newFileMode(const std::string& mask)
{
    return 0666 & ~static_cast<mode_t>(std::stoul(mask, nullptr, 8));
}

inline mode_t modeOf(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

} // namespace referencecarrier
