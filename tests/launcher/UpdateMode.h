#pragma once

// The update's tests (UpdateModeTest.cpp, UpdateUnsafeEntriesTest.cpp): a host tree with the
// reference carrier and an online catalogue, and the fixed texts of the report.
#include "HostTree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace updatemode {

using qtest::HostTree;

inline const std::string TITLE = "Aggiornamento controllo Sogei\n-----------------------------\n\n";
inline const std::string DETAIL = "\n\nDettaglio scaricamento\n----------------------\n\n";
inline const std::string NEW = "Installata nuova versione dei controlli Sogei.\n";
inline const std::string CURRENT = "Il controllo Sogei risulta gia' aggiornato.\n";

// A stand-in carrier: keeps a copy of each request, then answers with `code`
// unless the request's number is listed in `silent`.
inline std::string standInCarrier(const std::string& code, const std::string& silent = "")
{
    return "#!/bin/sh\n"
           "cp \"$2\" \"$2.seen\"\n"
           "out=${2%.xml}_o.xml\n"
           "case \" "
           + silent
           + " \" in *\" $(basename \"$2\" .xml | sed 's/[^0-9]*//g') \"*) exit 0;; esac\n"
             "printf '<operation-result code=\""
           + code + "\">x</operation-result>\\n' > \"$out\"\n";
}

class UpdateMode : public testing::Test
{
protected:
    void SetUp() override
    {
        host.enableDebugLog();
        host.write("ozl/carrier-hat.sh", qtest::readFile(qtest::referenceCarrier()));
        chmod(host.path("ozl/carrier-hat.sh").c_str(), 0755);
        host.makeDirs("tempterm/zk/2011");
    }

    void carrier(const std::string& script)
    {
        host.write("ozl/carrier-hat.sh", script);
        chmod(host.path("ozl/carrier-hat.sh").c_str(), 0755);
    }

    void catalogue(const std::string& records)
    {
        host.write("zk/controlli_online.txt", "x|ANNO|TITOLO|URL|FILE|\n" + records);
    }

    HostTree::Run update(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> parameters{"--UPDATE", host.path("out/upd.txt")};
        parameters.insert(parameters.end(), extra.begin(), extra.end());
        host.makeDirs("out");
        return host.run(parameters);
    }

    HostTree host;
    qtest::HttpServer server;
};

} // namespace updatemode
