/*
 * Makes installation trees with random deviations, repeatable from a seed, and turns a tree on
 * disk into text that can be compared. generate draws mutations that edit the Tree in memory: they
 * change record fields and catalogue flags, name entries to create or give away, or queue changes
 * for later. Nothing touches the disk until build, which writes a sound tree with the edited
 * catalogue, applies the queued changes and settles ownership last. generate therefore has to run
 * before build on the same Tree. Changing owners needs the privileges of root.
 */
#include "DifferentialTree.h"

#include "Catalogue.h"

#include <cstring>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace differential {

using qtest::HostTree;

namespace {

const char* const HEADER = qtest::CATALOGUE_HEADER;

// The fields of a record's line, which the mutations change one by one.
std::vector<std::string> fieldsOf(const std::string& line)
{
    // Text after the last bar is dropped, and with it the line end: "a|b|\n" gives "a" and "b".
    // joined puts the bars back but no line end, which catalogueText chooses.
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t bar = line.find('|'); bar != std::string::npos; bar = line.find('|', start)) {
        fields.push_back(line.substr(start, bar - start));
        start = bar + 1;
    }
    return fields;
}

std::string joined(const std::vector<std::string>& fields)
{
    std::string line;
    for (const std::string& field : fields) line += field + "|";
    return line;
}

// Renders the records as the mutations left them. The bytes are composed in a one-byte encoding
// first and converted at the end, so each encoding can meet each combination of the other flags.
std::string catalogueText(const Tree& tree)
{
    const std::string end = tree.crlf ? "\r\n" : "\n";
    // A damaged record keeps its first three fields, each with its bar, so "a|b|c|d|" becomes
    // "a|b|c|". It still has a normal line end.
    const auto line = [&](const std::vector<std::string>& fields, bool damaged) {
        return (damaged ? fields[0] + "|" + fields[1] + "|" + fields[2] + "|" : joined(fields)) + end;
    };
    std::string text;
    // The header constant ends in a newline; it is cut off here so that the CR LF choice applies
    // to the header as well.
    if (tree.header) text += std::string(HEADER, std::strlen(HEADER) - 1) + end;
    if (tree.headerTwice) text += std::string(HEADER, std::strlen(HEADER) - 1) + end;
    if (tree.tooLong) text += std::string(5000, 'x') + "|" + end;
    text += line(tree.sogei, tree.damagedRecord == 1);
    // The second copy is whole even when the first is damaged, so the two flags together give a
    // cut record followed by a good one of the same code and year.
    if (tree.duplicate) text += line(tree.sogei, false);
    text += line(tree.gerico, tree.damagedRecord == 2);
    if (tree.encoding == "utf8bom") return "\xEF\xBB\xBF" + text;
    // rfind with position 0 tests for a prefix, so this covers both UTF-16 byte orders.
    if (tree.encoding.rfind("utf16", 0) == 0) {
        const bool big = tree.encoding == "utf16be";
        std::string out = big ? "" : "\xFF\xFE";
        // Each byte is widened with a zero byte, which is correct UTF-16 for ASCII text: "A"
        // becomes 41 00 in little-endian and 00 41 in big-endian order. Only the little-endian
        // form starts with a byte-order mark. The zero is built as std::string(1, '\0') because a
        // "\0" literal would convert to an empty string.
        for (const char c : text) out += big ? std::string(1, '\0') + c : std::string(1, c) + '\0';
        return out;
    }
    return text;
}

// The entries a kind, mode or owner mutation may change. The Java runtimes are links to the
// machine's own and are never among them.
const char* const ENTRIES[] = {"zk/controlli.txt",
                               "zk/controlli_online.txt",
                               "zk",
                               "zk/2011",
                               "zk/2011/ctrl.jar",
                               "zk/2011/ctrl.jar_info",
                               "zk/2011/ctrllib.jar",
                               "tempterm",
                               "tempterm/zk",
                               "tempterm/zk/2011",
                               "tempterm/zk/2011/ctrl.jar",
                               "tempterm/zk/2011/ctrl.jar_info",
                               "gerico",
                               "gerico/2011",
                               "gerico/2011/lib/gerico.jar",
                               "ozl/carrier-hat.sh"};

// Whether an entry is a regular file or missing (not a link): one a mutation may write or
// read. A FIFO that an earlier mutation made would block the test.
bool plain(const HostTree& h, const std::string& relative)
{
    struct stat status;
    return lstat(h.path(relative).c_str(), &status) != 0 || S_ISREG(status.st_mode);
}

// Writes where no earlier mutation put something else, copying only a regular file.
void put(const HostTree& h, const std::string& relative, const std::string& content)
{
    if (plain(h, relative)) h.write(relative, content);
}

void copy(const HostTree& h, const std::string& from, const std::string& to)
{
    // plain also accepts a missing source, so its existence is checked separately. A source or
    // target of another kind makes the copy do nothing, without an error.
    if (plain(h, from) && h.has(from)) put(h, to, h.read(from));
}

// Makes the folders above a staging entry and the staged copy itself, when the mutation
// is about something that a sound tree has not yet.
void present(const HostTree& h, const std::string& entry)
{
    // The prefix matches both ctrl.jar and ctrl.jar_info, and either one brings the pair, so that
    // the staged copy is complete before a mutation spoils one half.
    if (entry.rfind("tempterm/zk/2011/ctrl.jar", 0) == 0 && !h.has(entry)) {
        h.write("tempterm/zk/2011/ctrl.jar", h.read("zk/2011/ctrl.jar"));
        h.write("tempterm/zk/2011/ctrl.jar_info", h.read("zk/2011/ctrl.jar_info"));
    }
    // After the branch above the staged files exist, so makeDirs is reached just for the folders
    // and cannot put a folder in place of a file.
    if (!h.has(entry) && entry.rfind("tempterm", 0) == 0) h.makeDirs(entry);
}

void ownAll(const HostTree& h, uid_t uid)
{
    // With -h a link itself changes owner and not its target, which matters because the tree holds
    // links to the machine's own Java. The group gets the same number as the user.
    qtest::runProcess({"/bin/chown", "-hR", std::to_string(uid) + ":" + std::to_string(uid), h.root()});
}

// The kinds of mutation, each drawing its own details from the generator; what each did is
// said in its description.
using Mutation = std::function<std::string(Tree&, std::mt19937&)>;

// The array size is deduced from the braced list, and the distribution includes both ends, hence N
// - 1. The reference may point into a temporary array that lives until the end of the calling
// expression, so callers copy the result.
template <typename T, size_t N> const T& pick(const T (&choices)[N], std::mt19937& random)
{
    return choices[std::uniform_int_distribution<size_t>(0, N - 1)(random)];
}

// The table is built once, and its entries keep no state of their own; what they decide goes into
// the Tree. generate draws an index into it, so adding, removing or reordering entries changes the
// tree that a given seed makes, and so does a change in the number of draws within an entry.
const std::vector<Mutation>& mutations()
{
    static const std::vector<Mutation> table = {
        // The kind of an entry.
        [](Tree& t, std::mt19937& r) {
            const std::string entry = pick(ENTRIES, r);
            const std::string kind =
                pick({"missing", "an empty file", "a folder", "a FIFO", "a link", "a dangling link"}, r);
            // Listing the entry as present makes build create a staging entry first, so that there
            // is something to replace.
            t.present.push_back(entry);
            t.after.push_back([entry, kind](const HostTree& h) {
                const std::string path = h.path(entry);
                // The hash of the entry's name keeps entries moved aside apart from each other.
                // The file stays reachable through an absolute link; if the entry does not exist,
                // the rename fails and no link is made.
                const std::string aside = h.path("aside-" + std::to_string(std::hash<std::string>()(entry)));
                if (kind == "a link") {
                    if (rename(path.c_str(), aside.c_str()) != 0) return;
                    symlink(aside.c_str(), path.c_str());
                    return;
                }
                // For "missing" the work ends with this removal; the other kinds put something new
                // at the free path.
                qtest::removeAll(path);
                if (kind == "an empty file") h.write(entry, "");
                if (kind == "a folder") h.makeDirs(entry);
                if (kind == "a FIFO") mkfifo(path.c_str(), 0644);
                if (kind == "a dangling link") symlink((path + ".gone").c_str(), path.c_str());
            });
            return entry + " is " + kind;
        },
        // The mode of an entry.
        [](Tree& t, std::mt19937& r) {
            const std::string entry = pick(ENTRIES, r);
            const mode_t mode = pick({0000u, 0444u, 0555u, 0744u, 0700u, 0644u, 0311u}, r);
            const bool givenAway = std::uniform_int_distribution<int>(0, 1)(r) == 0;
            t.present.push_back(entry);
            if (givenAway) t.givenAway.push_back(entry);
            t.after.push_back([entry, mode](const HostTree& h) {
                // A link is left alone: chmod would change what it leads to.
                if (h.has(entry) && !qtest::isLink(h.path(entry))) {
                    chmod(h.path(entry).c_str(), mode);
                }
            });
            std::ostringstream text;
            text << entry << " has mode " << std::oct << mode << (givenAway ? " and belongs to another user" : "");
            return text.str();
        },
        // The owner of an entry: a second user.
        [](Tree& t, std::mt19937& r) {
            const std::string entry = pick(ENTRIES, r);
            t.present.push_back(entry);
            // Only the name is recorded. Queued changes run before build hands the whole tree to
            // one user, so an owner set there would be lost.
            t.givenAway.push_back(entry);
            return entry + " belongs to another user";
        },
        // The catalogue's encoding, line ends and header.
        [](Tree& t, std::mt19937& r) {
            t.encoding = pick({"utf16le", "utf16be", "utf8bom"}, r);
            return "the catalogue in " + t.encoding;
        },
        [](Tree& t, std::mt19937&) {
            t.crlf = true;
            return std::string("the catalogue with CR LF line ends");
        },
        [](Tree& t, std::mt19937& r) {
            if (std::uniform_int_distribution<int>(0, 1)(r) == 0) {
                t.header = false;
                return std::string("the catalogue without its header");
            }
            t.headerTwice = true;
            return std::string("the catalogue with its header twice");
        },
        // Its records.
        [](Tree& t, std::mt19937& r) {
            // catalogueText compares this number: 1 cuts the Sogei record and 2 the Gerico one.
            t.damagedRecord = std::uniform_int_distribution<int>(1, 2)(r);
            return std::string(t.damagedRecord == 1 ? "the Sogei" : "the Gerico") + " record cut to three fields";
        },
        [](Tree& t, std::mt19937&) {
            t.duplicate = true;
            return std::string("the Sogei record twice");
        },
        [](Tree& t, std::mt19937&) {
            t.tooLong = true;
            return std::string("a line of 5000 characters before the records");
        },
        [](Tree& t, std::mt19937& r) {
            // Field indexes follow the header, counted from 0: 5 is the class path, 7 the type and
            // 8 the Java version. The coin toss decides which of the two records is changed.
            const std::string type = pick({"ENTRATEL", "GERICO", "interni", "OTHER"}, r);
            (std::uniform_int_distribution<int>(0, 1)(r) == 0 ? t.sogei : t.gerico)[7] = type;
            return "a record of type " + type;
        },
        // Class-path forms.
        [](Tree& t, std::mt19937& r) {
            const std::string classPath =
                pick({"ctrl.jar;ctrllib.jar", "sub/ctrl.jar;ctrllib.jar", "ctrl.jar;;ctrllib.jar",
                      "./ctrl.jar;ctrllib.jar", "ctrl.zip;ctrllib.jar", "../2011/ctrl.jar;ctrllib.jar", "",
                      "/ctrl.jar;ctrllib.jar", "%vob%\\ctrl.jar;%vob%\\ctrl.jar;%vob%\\ctrllib.jar"},
                     r);
            t.sogei[5] = classPath;
            // For this form and for ctrl.zip the module is moved to match the class path, so the
            // record still names files that exist. The other forms leave the files where they were
            // installed. If an earlier mutation took the JAR away, the rename fails and nothing is
            // moved.
            if (classPath.rfind("sub/", 0) == 0) {
                t.after.push_back([](const HostTree& h) {
                    h.makeDirs("zk/2011/sub");
                    rename(h.path("zk/2011/ctrl.jar").c_str(), h.path("zk/2011/sub/ctrl.jar").c_str());
                    rename(h.path("zk/2011/ctrl.jar_info").c_str(), h.path("zk/2011/sub/ctrl.jar_info").c_str());
                });
            }
            if (classPath == "ctrl.zip;ctrllib.jar") {
                t.after.push_back([](const HostTree& h) {
                    rename(h.path("zk/2011/ctrl.jar").c_str(), h.path("zk/2011/ctrl.zip").c_str());
                    rename(h.path("zk/2011/ctrl.jar_info").c_str(), h.path("zk/2011/ctrl.zip_info").c_str());
                });
            }
            return "the class path '" + classPath + "'";
        },
        // Java versions.
        [](Tree& t, std::mt19937& r) {
            // build links Java 17, so "1.6.0_20" is found only when the next mutation is drawn
            // too. The trailing space in "17 " is intended and shows in the quoted description.
            const std::string version = pick({"9", "1.6.0_20", "17 "}, r);
            (std::uniform_int_distribution<int>(0, 1)(r) == 0 ? t.sogei : t.gerico)[8] = version;
            return "a record asks Java '" + version + "'";
        },
        [](Tree& t, std::mt19937&) {
            t.after.push_back([](const HostTree& h) {
                // Mutations are drawn with replacement, so this one may run twice on the same
                // tree.
                if (!h.has("java/linux/1.6.0_20")) h.linkJava("1.6.0_20");
            });
            return std::string("the default Java 1.6.0_20 is installed");
        },
        [](Tree& t, std::mt19937& r) {
            const std::string script = pick({"#!/bin/sh\nexit 3\n", "#!/bin/sh\n"}, r);
            // "#!/bin/sh\n" is exactly 10 characters long, so the test is true just for the script
            // that exits with 3. The bare one is written without execute permission.
            const bool executable = script.size() > 10;
            t.after.push_back([script, executable](const HostTree& h) {
                // Removing the entry first makes the script a new file, instead of writing through
                // a link that may stand at this path.
                qtest::removeAll(h.path("java/linux/17/bin/java"));
                h.write("java/linux/17/bin/java", script);
                chmod(h.path("java/linux/17/bin/java").c_str(), executable ? 0755 : 0644);
            });
            return std::string(executable ? "Java 17 fails at once" : "Java 17 is a file that cannot run");
        },
        // Staged copies a run left.
        [](Tree& t, std::mt19937& r) {
            const std::string what =
                pick({"current", "older", "a JAR without its _info", "an _info without its JAR"}, r);
            t.after.push_back([what](const HostTree& h) {
                h.makeDirs("tempterm/zk/2011");
                // "older" also copies the JAR here and then overwrites it with other content
                // below. The calls go through copy and put, so a FIFO or folder that an earlier
                // mutation left is not touched.
                if (what != "an _info without its JAR") copy(h, "zk/2011/ctrl.jar", "tempterm/zk/2011/ctrl.jar");
                if (what == "current" || what == "an _info without its JAR") {
                    put(h, "tempterm/zk/2011/ctrl.jar_info", "1.0\n");
                }
                if (what == "older") {
                    put(h, "tempterm/zk/2011/ctrl.jar", "old");
                    put(h, "tempterm/zk/2011/ctrl.jar_info", "0.9\n");
                }
            });
            return "a staged ctrl.jar: " + what;
        },
        // The online catalogue and the carrier.
        [](Tree& t, std::mt19937& r) {
            const std::string online =
                pick({"", "x|2011|T|\n", "x|2011|T|http://h/|../../bin/quorvane|\n", "x|ANNO|T|U|F|\n"}, r);
            t.after.push_back([online](const HostTree& h) {
                if (online.empty()) qtest::removeAll(h.path("zk/controlli_online.txt"));
                else put(h, "zk/controlli_online.txt", online);
            });
            return online.empty() ? std::string("no online catalogue") : "the online catalogue '" + online + "'";
        },
        [](Tree& t, std::mt19937&) {
            t.after.push_back([](const HostTree& h) { qtest::removeAll(h.path("ozl")); });
            return std::string("no carrier");
        },
        // A non-ASCII install path under one locale or another (LC_ALL empty counts as unset).
        [](Tree& t, std::mt19937& r) {
            // The name is "trè" in UTF-8. Folder and environment are merely recorded: build works
            // in a HostTree that already has its root, so the name must be applied before build is
            // called.
            t.folder = "tr\xC3\xA8";
            t.env = pick({std::vector<std::string>{"LC_ALL=C"}, std::vector<std::string>{"LC_ALL=", "LANG=C.UTF-8"},
                          std::vector<std::string>{"LC_ALL=C.UTF-8"}},
                         r);
            std::string said = "a non-ASCII install path under";
            for (const std::string& variable : t.env) said += " " + variable;
            return said;
        },
    };
    return table;
}

} // namespace

// The records start out sound and with their optional fields filled. Passing them through fieldsOf
// gives the mutations the indexes they write to.
Tree::Tree()
    : sogei(fieldsOf(qtest::SogeiRecord()
                         .classPath("%vob%\\ctrl.jar;%vob%\\ctrllib.jar")
                         .args("-mode full")
                         .dcm("X")
                         .temp("dgn.tmp"))),
      gerico(fieldsOf(qtest::gericoRecord()))
{
}

// Applies one to three mutations to the tree and returns their descriptions in the order drawn.
// The same one can come up twice, and a later draw overrides an earlier one that set the same
// field. Equal seeds give equal trees under one standard library; the distributions' algorithm is
// left to the implementation, so another library may draw differently.
std::vector<std::string> generate(unsigned seed, Tree& tree)
{
    std::mt19937 random(seed);
    const int count = std::uniform_int_distribution<int>(1, 3)(random);
    std::vector<std::string> said;
    for (int i = 0; i < count; ++i) {
        said.push_back(
            mutations()[std::uniform_int_distribution<size_t>(0, mutations().size() - 1)(random)](tree, random));
    }
    return said;
}

void build(const HostTree& h, const Tree& tree)
{
    h.linkJava("17");
    h.installControl("2011");
    h.installGerico("2011");
    h.write("ozl/carrier-hat.sh", HostTree::CARRIER_200);
    chmod(h.path("ozl/carrier-hat.sh").c_str(), 0755);
    h.write("zk/controlli_online.txt", "x|ANNO|T|U|F|\nx|2011|Modello 730|http://h/|CTRL.JAR|\n");
    h.makeDirs("tempterm");
    h.makeDirs("in");
    h.makeDirs("st");
    h.makeDirs("out");
    h.write("zk/controlli.txt", catalogueText(tree));
    // This loop must finish before the queued changes start: present reads zk/2011/ctrl.jar, which
    // a change may delete or turn into a FIFO.
    for (const std::string& entry : tree.present) present(h, entry);
    // Changes run in the order drawn, so a later one sees the results of the earlier ones: an
    // entry replaced after its mode was set loses that mode.
    for (const auto& change : tree.after) change(h);
    // The tree belongs to the user of the runs, but for what a mutation gave away; the
    // folder above it may be passed.
    ownAll(h, RUNNER);
    chmod(h.root().c_str(), 0755);
    if (!tree.folder.empty()) chmod(h.ownFolderAbove().c_str(), 0755);
    // This has to follow ownAll, which would take the entries back. lchown changes a link and not
    // the file it leads to; for an entry that a mutation removed it fails and changes nothing.
    for (const std::string& entry : tree.givenAway) lchown(h.path(entry).c_str(), OTHER, OTHER);
}

// Lists path, mode, uid, size and modification time of each entry, then checksums of the regular
// files. The root is passed as $0, so the shell never parses it as code, and the cd makes the
// paths relative. Restricting the checksums to regular files avoids blocking on a FIFO. Files
// without the owner's read bit, such as mode 0311, appear in the listing alone. Because times are
// included, a file rewritten with the same content still shows as changed.
std::string snapshot(const std::string& root)
{
    return qtest::runProcess({"/bin/sh", "-c",
                              "cd \"$0\" && find . -printf '%p %M %u %s %T@\\n' | sort && find . -type f -perm -u+r "
                              "-exec sha256sum {} + 2>/dev/null | sort",
                              root})
        .out;
}

} // namespace differential
