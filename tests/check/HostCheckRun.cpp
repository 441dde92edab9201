#include "HostCheckRun.h"

#include <sys/stat.h>

namespace hostcheck {

using qtest::HostTree;

qtest::SogeiRecord checkRecord()
{
    return qtest::SogeiRecord()
        .classPath("%vob%\\ctrl.jar;%vob%\\ctrllib.jar")
        .args("-mode full")
        .dcm("X")
        .temp("dgn.tmp");
}

const std::string CATALOGUE = qtest::catalogue({checkRecord(), qtest::gericoRecord()});

// A tree that would work: every finding is ok.
void healthy(const HostTree& host)
{
    host.prepare(CATALOGUE);
    host.installGerico("2011");
    host.makeDirs("tempterm");
    // A carrier that answers every request with 200, as a working one does.
    host.write("ozl/carrier-hat.sh",
               "#!/bin/sh\nprintf '<operation-result code=\"200\">x</operation-result>\\n' > \"${2%.xml}_o.xml\"\n");
    chmod(host.path("ozl/carrier-hat.sh").c_str(), 0755);
    host.write("zk/controlli_online.txt", "x|ANNO|T|U|F|\nx|2011|Modello 730|http://h/|CTRL.JAR|\n");
}

// Every entry of the tree with its mode, size and modification time (of folders too: a
// folder's time changes when a file is made or removed in it), and a digest of every file.
std::string snapshot(const std::string& root)
{
    const qtest::RunResult listed = qtest::runProcess(
        {"/bin/sh", "-c",
         "cd \"$0\" && find . -printf '%p %M %s %T@\\n' | sort && find . -type f -exec sha256sum {} + | sort", root});
    return listed.out;
}

Check check(const HostTree& host, const std::vector<std::string>& extra, qtest::RunOptions options)
{
    std::vector<std::string> argv{host.binary(), "--check"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    if (options.cwd.empty()) options.cwd = host.root();
    Check c;
    c.result = qtest::runProcess(argv, options);
    c.lines = qtest::splitLines(c.result.out);
    qtest::removeAll("/tmp/quorvane-" + std::to_string(c.result.pid) + ".log");
    return c;
}

// The line whose verdict and check are these, or "".
std::string findingLine(const Check& c, const std::string& verdict, const std::string& what)
{
    for (const std::string& line : c.lines) {
        if (line.rfind(verdict + " ", 0) == 0 && line.find("  " + what + " ") != std::string::npos) return line;
        if (line.rfind(verdict + " ", 0) == 0 && line.find("  " + what) == line.size() - what.size() - 2) return line;
    }
    return "";
}

} // namespace hostcheck
