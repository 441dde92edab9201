// Attacks on a shared host: a third account (the stranger) changes what a run executes, by the
// mode, the owner or the ACL of an entry, or by a catalogue value, in a tree run by root or by
// an unprivileged runner. In every mode an attack applies to, nothing of the stranger's runs,
// the host gets the report, and --check FAILs the entry.
#include "WriteAccessRun.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using qtest::HostTree;
using namespace writeaccess;

// One attack: what root prepares (the runner's uid for "{R}", the tree's root for "{T}"), what
// the stranger then does, the modes it applies to ('s' Sogei, 'g' Gerico, 'r' restore, 'u'
// update), and what the report and the FAIL line of --check must say. `entry` is the refused
// entry below the tree's root, named by both; empty for a catalogue value, named by neither.
struct Attack
{
    const char* what;
    std::string prepared;
    std::string attack;
    const char* modes;
    std::string entry;
    std::string report;
    std::string check;
};

// The stranger's program: it leaves a mark when it runs.
const char* const EVIL = "#!/bin/sh\\ntouch \"$QTEST_RECORD_DIR/../evil\"\\n";

// The stranger's own copy of the modules, in a folder of theirs: what the stranger would have
// Java load.
const char* const STRANGERS_MODULES =
    "mkdir attacker && cp zk/2011/ctrl.jar zk/2011/ctrllib.jar gerico/2011/lib/gerico.jar attacker/ && chown -R "
    "64103:64103 attacker && chmod 0777 attacker";

// The machine's runtime made a runtime of the tree: its launcher copied, its lib/ a folder of
// the tree whose entries name the machine's files.
const char* const RUNTIME_IN_TREE =
    "J=$(dirname \"$(dirname \"$(readlink -f java/linux/17/bin/java)\")\") && rm java/linux/17/bin/java && cp "
    "\"$J/bin/java\" java/linux/17/bin/java && mkdir java/linux/17/lib && for f in \"$J\"/lib/*; do ln -s \"$f\" "
    "java/linux/17/lib/; done && chown -R {R}:{R} java";

std::string filled(std::string text, uid_t runner, const HostTree& host)
{
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"{R}", std::to_string(runner)},
                                   std::pair<std::string, std::string>{"{T}", host.root()}}) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    }
    return text;
}

class TrustedWritersRun : public WriteAccessRun
{
protected:
    // Runs every mode of the attack in a tree of its own, then --check once, for both runners.
    void refuses(const Attack& a) const
    {
        for (const uid_t runner : RUNNERS) {
            for (const char* mode = a.modes; *mode != '\0'; ++mode) {
                const std::string what = std::string(a.what) + ", " + modeName(*mode) + ", " + who(runner);
                HostTree host("tree");
                plant(host, runner, a);
                const HostTree::Run run = runMode(host, runner, *mode);
                const std::string report = host.read(reportOf(*mode));
                EXPECT_FALSE(host.has("evil")) << what << ": the stranger's program ran\n" << run.plain;
                EXPECT_TRUE(host.records("dgn").empty() && host.records("gerico").empty()) << what << ": Java ran\n"
                                                                                           << run.plain;
                EXPECT_FALSE(host.has("carrier-ran")) << what << ": the carrier ran";
                if (*mode == 'r') {
                    EXPECT_TRUE(qtest::listDir(host.path("tempterm/zk/2011")).empty()) << what << ": restored";
                }
                EXPECT_EQ(report.rfind("ATTENZIONE", 0), 0u) << what << ": " << report << "\n" << run.plain;
                if (!a.entry.empty()) {
                    EXPECT_TRUE(qtest::contains(report, "'" + host.path(a.entry) + "' (proprietario "))
                        << what << ": " << report;
                }
                EXPECT_TRUE(qtest::contains(report, a.report)) << what << ": " << report;
                if (mode != a.modes) continue;
                const HostTree::Run checked = check(host, runner);
                EXPECT_EQ(checked.result.exitCode, 1) << what << "\n" << checked.result.out;
                std::string line;
                for (const std::string& found : qtest::splitLines(checked.result.out)) {
                    if (found.rfind("FAIL", 0) == 0 && qtest::contains(found, a.check)
                        && (a.entry.empty() || qtest::contains(found, host.path(a.entry)))) {
                        line = found;
                    }
                }
                EXPECT_FALSE(line.empty()) << what << ": --check does not FAIL it\n" << checked.result.out;
            }
        }
    }

    // The tree for every mode, then the attack; the carrier leaves a mark when it runs.
    void plant(HostTree& host, uid_t runner, const Attack& a) const
    {
        prepare(host, runner);
        host.write("ozl/carrier-hat.sh",
                   std::string(HostTree::CARRIER_200) + "touch '" + host.path("carrier-ran") + "'\n");
        chmod(host.path("ozl/carrier-hat.sh").c_str(), 0755);
        shell(host, 0, "chown " + std::to_string(runner) + ":" + std::to_string(runner) + " ozl/carrier-hat.sh");
        // The Java stand-ins and the stranger's program record here, whoever runs them.
        chmod(host.path("records").c_str(), 01777);
        shell(host, 0, filled(a.prepared, runner, host));
        if (!a.attack.empty()) shell(host, STRANGER, filled(a.attack, runner, host));
    }

    HostTree::Run runMode(const HostTree& host, uid_t runner, char mode) const
    {
        switch (mode) {
        case 's': return sogei(host, runner);
        case 'g': return gerico(host, runner);
        case 'u': return update(host, runner);
        default: return host.run({"--RESTORE", host.path("out/r.txt")}, as(runner));
        }
    }

    static std::string reportOf(char mode)
    {
        return mode == 's'   ? "in/a.tel.log"
               : mode == 'g' ? "st/model07.xml.log"
               : mode == 'u' ? "out/upd.txt"
                             : "out/r.txt";
    }
    static std::string modeName(char mode)
    {
        return mode == 's' ? "Sogei" : mode == 'g' ? "Gerico" : mode == 'u' ? "update" : "restore";
    }
};

// The catalogues: one everyone may write, whose class field becomes Java options or whose
// download becomes the stranger's JAR; one in a folder the stranger's group may write.
TEST_F(TrustedWritersRun, CataloguesThatTheStrangerCouldHaveWritten)
{
    QTEST_NEEDS_ROOT("the runner and the stranger are other users (setpriv)");
    const Attack attacks[] = {
        {"the catalogue writable by everyone, its class field rewritten",
         std::string(STRANGERS_MODULES) + " && chmod 0666 zk/controlli.txt",
         "t=$(sed 's#|it.sogei.test.Dgn|#|-cp {T}/attacker/ctrl.jar:{T}/attacker/ctrllib.jar it.sogei.test.Dgn|#' "
         "zk/controlli.txt) && printf '%s\\n' \"$t\" > zk/controlli.txt",
         "sgr", "zk/controlli.txt", "e' scrivibile da chiunque", "a file writable by everyone"},
        {"the online catalogue writable by everyone, its download the stranger's", "chmod 0666 zk/controlli_online.txt",
         "printf 'x|2011|Modello 770|http://127.0.0.1:9/|evil.jar|\\n' > zk/controlli_online.txt", "u",
         "zk/controlli_online.txt", "e' scrivibile da chiunque", "a file writable by everyone"},
        {"the catalogues' folder of the stranger's group", "chgrp 64103 zk && chmod 0775 zk",
         "cp zk/controlli.txt /dev/null && printf '' > zk/new && mv zk/new zk/controlli_online.txt", "sgru", "zk",
         "e' modificabile dal gruppo 64103 (permessi del gruppo)", "group 64103 can write it (mode)"},
    };
    for (const Attack& a : attacks) refuses(a);
}

// Owners and ACLs: a module and a version file of the stranger's, ACL entries of the stranger
// and of the stranger's group on a module's folder, the runtime's folder and its lib/.
TEST_F(TrustedWritersRun, OwnersAndAclEntriesOfTheStranger)
{
    QTEST_NEEDS_ROOT("the runner and the stranger are other users (setpriv), ACLs are set with setfacl");
    ASSERT_TRUE(qtest::exists("/usr/bin/setfacl")) << ".ci/packages installs acl";
    const std::string evilJava = std::string("rm -f java/linux/17/bin/java && printf '") + EVIL
                                 + "' > java/linux/17/bin/java && chmod 0755 java/linux/17/bin/java";
    const Attack attacks[] = {
        {"a module of the stranger's, mode 0644", "chown 64103:64103 zk/2011/ctrl.jar && chmod 0644 zk/2011/ctrl.jar",
         "chmod u+w zk/2011/ctrl.jar", "sr", "zk/2011/ctrl.jar",
         "e' modificabile dall'utente 64103, che ne e' il proprietario", "user 64103 can change it as its owner"},
        {"a version file of the stranger's", "chown 64103:64103 zk/2011/ctrl.jar_info",
         "echo 9.9 > zk/2011/ctrl.jar_info", "sr", "zk/2011/ctrl.jar_info",
         "e' modificabile dall'utente 64103, che ne e' il proprietario", "user 64103 can change it as its owner"},
        {"an ACL entry of the stranger's group on the module's folder", "setfacl -m g:64103:rwx zk/2011", "", "sr",
         "zk/2011", "e' modificabile dal gruppo 64103 (voce ACL)", "group 64103 can write it (ACL entry)"},
        {"an ACL entry of the stranger on the runtime's folder", "setfacl -m u:64103:rwx java/linux/17/bin", evilJava,
         "sg", "java/linux/17/bin", "e' modificabile dall'utente 64103 (voce ACL)",
         "user 64103 can write it (ACL entry)"},
        {"an ACL entry of the stranger on the runtime's lib/",
         std::string(RUNTIME_IN_TREE) + " && setfacl -m u:64103:rwx java/linux/17/lib",
         "touch java/linux/17/lib/planted", "sg", "java/linux/17/lib", "e' modificabile dall'utente 64103 (voce ACL)",
         "user 64103 can write it (ACL entry)"},
    };
    for (const Attack& a : attacks) refuses(a);
}

// Values stay values: a main-class field that would be Java options, and class-path entries
// that leave their folder (after ";", ":" as Java splits them, absolute, "..").
TEST_F(TrustedWritersRun, CatalogueValuesThatWouldRunTheStrangersCode)
{
    QTEST_NEEDS_ROOT("the runner and the stranger are other users (setpriv)");
    const auto catalogue = [](const std::string& from, const std::string& to) {
        return std::string(STRANGERS_MODULES) + " && t=$(sed 's#" + from + "#" + to
               + "#' zk/controlli.txt) && printf '%s\\n' \"$t\" > zk/controlli.txt";
    };
    const Attack attacks[] = {
        {"a Sogei class field that starts with -",
         catalogue("|it.sogei.test.Dgn|", "|-cp {T}/attacker/ctrl.jar:{T}/attacker/ctrllib.jar it.sogei.test.Dgn|"), "",
         "s", "", "Modulo di Controllo Integrato non disponibile!", "no Java class name"},
        {"a Gerico class field that starts with -",
         catalogue("|it.sose.test.GericoMain|", "|-cp {T}/attacker/gerico.jar it.sose.test.GericoMain|"), "", "g", "",
         "Motore di Gerico per l'anno 2011 non disponibile!", "no Java class name"},
        {"a Gerico entry with :", catalogue("|lib/gerico.jar|", "|x:{T}/attacker/gerico.jar|"), "", "g", "",
         "Motore di Gerico per l'anno 2011 non disponibile!", "a class-path entry outside its folder"},
        {"an absolute Gerico entry", catalogue("|lib/gerico.jar|", "|{T}/attacker/gerico.jar;lib/gerico.jar|"), "", "g",
         "", "Motore di Gerico per l'anno 2011 non disponibile!", "a class-path entry outside its folder"},
        {"a Gerico entry through ..", catalogue("|lib/gerico.jar|", "|../../attacker/gerico.jar;lib/gerico.jar|"), "",
         "g", "", "Motore di Gerico per l'anno 2011 non disponibile!", "a class-path entry outside its folder"},
        {"a Sogei entry with :", catalogue("|ctrl.jar;ctrllib.jar|", "|ctrl.jar:{T}/attacker/ctrl.jar;ctrllib.jar|"),
         "", "s", "", "Errore durante la copia dei JAR", "a class-path entry outside its folder"},
    };
    for (const Attack& a : attacks) refuses(a);
}

} // namespace
