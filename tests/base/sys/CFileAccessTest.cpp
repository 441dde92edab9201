// The rules of CFileAccess over every kind of entry a path can name: what may be read,
// written, removed, made and entered, and that no kind blocks the caller.
#include "base/sys/CFileAccess.h"
#include "base/EFolder.h"

#include "TestSupport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

enum class Kind {
    REGULAR,
    LINK_TO_FILE,
    LINK_TO_FOLDER,
    DANGLING_LINK,
    FIFO,
    SOCKET,
    FOLDER,
    SHARED_FOLDER,
    FOREIGN_FILE,
    FOREIGN_FOLDER
};

const char* nameOf(Kind kind)
{
    switch (kind) {
    case Kind::REGULAR: return "regular file";
    case Kind::LINK_TO_FILE: return "link to a protected file";
    case Kind::LINK_TO_FOLDER: return "link to a folder";
    case Kind::DANGLING_LINK: return "dangling link";
    case Kind::FIFO: return "FIFO";
    case Kind::SOCKET: return "socket";
    case Kind::FOLDER: return "folder";
    case Kind::SHARED_FOLDER: return "folder that others may write in";
    case Kind::FOREIGN_FILE: return "another user's file";
    default: return "another user's folder";
    }
}

// A scratch folder holding one entry "entry" of a kind, a protected file "victim" and an
// empty folder "elsewhere" that links may name.
class Entry
{
    qtest::TempDir dir_; // first: the path is made from it

public:
    explicit Entry(Kind kind) : path(dir_ / "entry")
    {
        qtest::writeFile(dir_ / "victim", "precious\n");
        qtest::makeDirs(dir_ / "elsewhere");
        switch (kind) {
        case Kind::REGULAR: qtest::writeFile(path, "content\n"); break;
        case Kind::LINK_TO_FILE: symlink((dir_ / "victim").c_str(), path.c_str()); break;
        case Kind::LINK_TO_FOLDER: symlink((dir_ / "elsewhere").c_str(), path.c_str()); break;
        case Kind::DANGLING_LINK: symlink((dir_ / "absent").c_str(), path.c_str()); break;
        case Kind::FIFO: mkfifo(path.c_str(), 0666); break;
        case Kind::SOCKET: {
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
            bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            close(fd);
            break;
        }
        case Kind::FOLDER:
            qtest::makeDirs(path);
            chmod(path.c_str(), 0755);
            break;
        case Kind::SHARED_FOLDER:
            qtest::makeDirs(path);
            chmod(path.c_str(), 0775);
            break;
        case Kind::FOREIGN_FILE:
            qtest::writeFile(path, "content\n");
            chownEntry();
            break;
        case Kind::FOREIGN_FOLDER:
            qtest::makeDirs(path);
            chownEntry();
            break;
        }
    }

    bool entryThere() const
    {
        struct stat status;
        return lstat(path.c_str(), &status) == 0;
    }
    bool victimIntact() const { return qtest::readFile(dir_ / "victim") == "precious\n"; }
    bool nothingCreatedBeyond() const
    {
        return !qtest::exists(dir_ / "absent") && qtest::listDir(dir_ / "elsewhere").empty();
    }

    std::string path;

private:
    void chownEntry() const { ASSERT_EQ(lchown(path.c_str(), 12345, 12345), 0); }
};

enum class Operation {
    READ,
    READ_ENTRY,
    WRITE,
    CREATE_WRITE,
    REMOVE_FILE,
    REMOVE_FOLDER,
    CREATE_PRIVATE_FOLDER,
    ENTER
};

const char* nameOf(Operation operation)
{
    switch (operation) {
    case Operation::READ: return "openForReading";
    case Operation::READ_ENTRY: return "openEntryForReading";
    case Operation::WRITE: return "openForWriting";
    case Operation::CREATE_WRITE: return "openForWriting with O_CREAT";
    case Operation::REMOVE_FILE: return "removeFile";
    case Operation::REMOVE_FOLDER: return "removeEmptyFolder";
    case Operation::CREATE_PRIVATE_FOLDER: return "createPrivateFolder, entered";
    default: return "enterFolder";
    }
}

// Applies the operation; true when CFileAccess allowed it.
bool perform(Operation operation, const std::string& path)
{
    switch (operation) {
    case Operation::READ: return static_cast<bool>(CFileAccess::openForReading(path));
    case Operation::READ_ENTRY: {
        CFileAccess::Presence found;
        int openError = 0;
        const bool opened = static_cast<bool>(CFileAccess::openEntryForReading(path, found, openError));
        errno = openError != 0 ? openError : found.error;
        return opened;
    }
    case Operation::WRITE: return static_cast<bool>(CFileAccess::openForWriting(path, O_WRONLY | O_APPEND));
    case Operation::CREATE_WRITE: return static_cast<bool>(CFileAccess::openForWriting(path, O_WRONLY | O_CREAT));
    case Operation::REMOVE_FILE: return CFileAccess::removeFile(path);
    case Operation::REMOVE_FOLDER: return CFileAccess::removeEmptyFolder(path + "/");
    default: {
        char here[4096];
        if (getcwd(here, sizeof here) == nullptr) return false;
        bool entered = false;
        if (operation == Operation::ENTER) {
            entered = CFileAccess::enterFolder(path + "/");
        } else {
            const size_t slash = path.rfind('/');
            const Fd parent = CFileAccess::openFolder(path.substr(0, slash));
            const Fd folder = CFileAccess::createPrivateFolder(parent, path.substr(slash + 1));
            entered = CFileAccess::enterFolder(folder);
            // What is entered is the folder of that name, no other.
            if (entered) {
                EXPECT_EQ(EFolder::current(), path);
            }
        }
        EXPECT_EQ(chdir(here), 0);
        return entered;
    }
    }
}

struct Case
{
    Operation operation;
    Kind kind;
    bool allowed;
    bool entryStays; // whether the entry is still there afterwards
};

void check(const Case& c)
{
    const std::string what = std::string(nameOf(c.operation)) + " on: " + nameOf(c.kind);
    Entry entry(c.kind);
    errno = 0;
    const bool allowed = perform(c.operation, entry.path);
    const int error = errno;
    EXPECT_EQ(allowed, c.allowed) << what << ": " << std::strerror(error);
    // "Missing" means that nothing is there: a refused kind never says ENOENT.
    if (!allowed && entry.entryThere() && c.kind != Kind::DANGLING_LINK) {
        EXPECT_NE(error, ENOENT) << what;
    }
    EXPECT_EQ(entry.entryThere(), c.entryStays) << what;
    EXPECT_TRUE(entry.victimIntact()) << what;
    if (c.operation != Operation::CREATE_PRIVATE_FOLDER || c.kind != Kind::LINK_TO_FOLDER) {
        EXPECT_TRUE(entry.nothingCreatedBeyond()) << what << ": something was made through a link";
    }
}

using O = Operation;
using K = Kind;

TEST(CFileAccess, EveryOperationOverEveryKindOfEntry)
{
    const Case cases[] = {
        // What is read is a regular file, links followed; nothing blocks.
        {O::READ, K::REGULAR, true, true},
        {O::READ, K::LINK_TO_FILE, true, true},
        {O::READ, K::DANGLING_LINK, false, true},
        {O::READ, K::FIFO, false, true},
        {O::READ, K::SOCKET, false, true},
        {O::READ, K::FOLDER, false, true},
        // The entry itself is read, never through a link; nothing blocks.
        {O::READ_ENTRY, K::REGULAR, true, true},
        {O::READ_ENTRY, K::LINK_TO_FILE, false, true},
        {O::READ_ENTRY, K::DANGLING_LINK, false, true},
        {O::READ_ENTRY, K::FIFO, false, true},
        {O::READ_ENTRY, K::SOCKET, false, true},
        {O::READ_ENTRY, K::FOLDER, false, true},
        // What is written is never reached through a link, and is a regular file.
        {O::WRITE, K::REGULAR, true, true},
        {O::WRITE, K::LINK_TO_FILE, false, true},
        {O::WRITE, K::FIFO, false, true},
        {O::WRITE, K::SOCKET, false, true},
        {O::WRITE, K::FOLDER, false, true},
        {O::CREATE_WRITE, K::DANGLING_LINK, false, true},
        {O::CREATE_WRITE, K::LINK_TO_FILE, false, true},
        {O::CREATE_WRITE, K::FIFO, false, true},
        // A removal removes the entry itself, never a folder.
        {O::REMOVE_FILE, K::REGULAR, true, false},
        {O::REMOVE_FILE, K::LINK_TO_FILE, true, false},
        {O::REMOVE_FILE, K::DANGLING_LINK, true, false},
        {O::REMOVE_FILE, K::FIFO, true, false},
        {O::REMOVE_FILE, K::SOCKET, true, false},
        {O::REMOVE_FILE, K::FOLDER, false, true},
        // Only a real, empty folder is removed as a folder.
        {O::REMOVE_FOLDER, K::FOLDER, true, false},
        {O::REMOVE_FOLDER, K::LINK_TO_FOLDER, false, true},
        {O::REMOVE_FOLDER, K::DANGLING_LINK, false, true},
        {O::REMOVE_FOLDER, K::REGULAR, false, true},
        {O::REMOVE_FOLDER, K::FIFO, false, true},
        // A private folder that exists already is used only when it is a real folder of ours
        // that nobody else may write in.
        {O::CREATE_PRIVATE_FOLDER, K::FOLDER, true, true},
        {O::CREATE_PRIVATE_FOLDER, K::SHARED_FOLDER, false, true},
        {O::CREATE_PRIVATE_FOLDER, K::LINK_TO_FOLDER, false, true},
        {O::CREATE_PRIVATE_FOLDER, K::DANGLING_LINK, false, true},
        {O::CREATE_PRIVATE_FOLDER, K::REGULAR, false, true},
        {O::CREATE_PRIVATE_FOLDER, K::FIFO, false, true},
        {O::CREATE_PRIVATE_FOLDER, K::SOCKET, false, true},
        // Entering follows links.
        {O::ENTER, K::FOLDER, true, true},
        {O::ENTER, K::LINK_TO_FOLDER, true, true},
        {O::ENTER, K::REGULAR, false, true},
    };
    for (const Case& c : cases) check(c);
}

TEST(CFileAccess, AnotherUsersEntries)
{
    QTEST_NEEDS_ROOT("entries of another user are made with chown");
    const Case cases[] = {
        // Reading and writing go by the permission bits; the private folder is refused.
        {O::READ, K::FOREIGN_FILE, true, true},
        {O::WRITE, K::FOREIGN_FILE, true, true},
        {O::CREATE_PRIVATE_FOLDER, K::FOREIGN_FOLDER, false, true},
        {O::REMOVE_FOLDER, K::FOREIGN_FOLDER, true, false},
    };
    for (const Case& c : cases) check(c);
}

// What is left on a file system: a disk that counts no blocks (/proc) is never full, and a
// path that cannot be asked tells nothing, with why.
TEST(CFileAccess, RoomLeft)
{
    qtest::TempDir dir;
    int error = -1;
    EXPECT_EQ(CFileAccess::roomLeft(dir.path(), error), CFileAccess::Room::FREE);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(CFileAccess::roomLeft("/proc/self/status", error), CFileAccess::Room::FREE);
    EXPECT_EQ(CFileAccess::roomLeft(dir / "missing/file", error), CFileAccess::Room::UNKNOWN);
    EXPECT_EQ(error, ENOENT);
}

TEST(CFileAccess, UnsafeFolderNames)
{
    for (const char* name : {"2011", "1.6.0_20", "ANNO", "..a", "a..", ".x", ""}) {
        EXPECT_FALSE(CFileAccess::isUnsafeName(name)) << name;
    }
    for (const std::string& name : {std::string("."), std::string(".."), std::string("9/../ESC"), std::string("a/"),
                                    std::string("20\x01"
                                                "11"),
                                    std::string("x\x7f"), std::string("a\0b", 3)}) {
        EXPECT_TRUE(CFileAccess::isUnsafeName(name)) << name;
    }
}

} // namespace

// Only "no such file" (or a folder above that is no folder) is absent; any other failure
// is unknown, with its errno, and kindOf says UNKNOWN, never MISSING.
TEST(CFileAccess, PresenceHasThreeAnswers)
{
    qtest::TempDir dir;
    qtest::writeFile(dir / "file", "x");
    ASSERT_EQ(symlink((dir / "loop").c_str(), (dir / "loop").c_str()), 0);
    ASSERT_EQ(symlink((dir / "none").c_str(), (dir / "dangling").c_str()), 0);
    using Presence = CFileAccess::Presence;
    using Kind = CFileAccess::Kind;
    struct Case
    {
        std::string path;
        bool follow;
        Presence::Answer answer;
        Kind kind;
        int error;
    };
    const Case cases[] = {
        {dir / "file", true, Presence::PRESENT, Kind::REGULAR, 0},
        {dir / "none", true, Presence::ABSENT, Kind::MISSING, ENOENT},
        {dir / "file/below", true, Presence::ABSENT, Kind::MISSING, ENOTDIR},
        {dir / "dangling", true, Presence::ABSENT, Kind::MISSING, ENOENT},
        {dir / "dangling", false, Presence::PRESENT, Kind::LINK, 0},
        {dir / "loop", true, Presence::UNKNOWN, Kind::UNKNOWN, ELOOP},
        {dir / "loop/below", false, Presence::UNKNOWN, Kind::UNKNOWN, ELOOP},
        {dir / std::string(5000, 'a'), true, Presence::UNKNOWN, Kind::UNKNOWN, ENAMETOOLONG},
    };
    for (const Case& c : cases) {
        const std::string what = c.path.substr(0, 80) + (c.follow ? " followed" : "");
        const Presence found = CFileAccess::presence(c.path, c.follow);
        EXPECT_EQ(found.answer, c.answer) << what;
        EXPECT_EQ(found.kind, c.kind) << what;
        errno = 0;
        EXPECT_EQ(CFileAccess::kindOf(c.path, c.follow), c.kind) << what;
        if (!found.present()) {
            EXPECT_EQ(found.error, c.error) << what;
            EXPECT_EQ(errno, c.error) << what;
        }
    }
}

namespace {

// The resolved path, or "" when it cannot be resolved.
std::string resolved(const std::string& path)
{
    std::string out;
    int error = 0;
    return CFileAccess::resolve(path, out, error) ? out : std::string();
}

// The resolved path follows every link and takes "." and ".." away; a path that leads
// nowhere resolves to nothing, with why.
TEST(CFileAccess, ResolvedPathFollowsLinksAndDots)
{
    qtest::TempDir dir;
    std::string real;
    int error = -1;
    ASSERT_TRUE(CFileAccess::resolve(dir.path(), real, error));
    EXPECT_EQ(error, 0);
    ASSERT_EQ(real[0], '/');
    ASSERT_EQ(mkdir((dir / "a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "a/b").c_str(), 0755), 0);
    ASSERT_EQ(symlink((dir / "a/b").c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(symlink("none", (dir / "dangling").c_str()), 0);
    EXPECT_EQ(resolved(dir / "link"), real + "/a/b");
    EXPECT_EQ(resolved(dir / "link/../b/./"), real + "/a/b");
    EXPECT_EQ(resolved(dir / "a/b/.."), real + "/a");
    std::string none = "unchanged";
    EXPECT_FALSE(CFileAccess::resolve(dir / "dangling", none, error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(none, "unchanged");
    EXPECT_FALSE(CFileAccess::resolve(dir / "a/missing/..", none, error));
    EXPECT_EQ(error, ENOENT);
}

TEST(CFileAccess, AnEntryOpenedForReadingSaysWhatItIs)
{
    // What the open without following a link found: the status of what was opened, whatever
    // its kind, or why nothing was.
    struct Row
    {
        Kind kind;
        bool file;
        int openError;
        CFileAccess::Presence::Answer answer;
        CFileAccess::Kind found;
    };
    using A = CFileAccess::Presence;
    using FK = CFileAccess::Kind;
    const Row rows[] = {
        {Kind::REGULAR, true, 0, A::PRESENT, FK::REGULAR},
        {Kind::FIFO, false, 0, A::PRESENT, FK::FIFO},
        {Kind::FOLDER, false, 0, A::PRESENT, FK::DIRECTORY},
        {Kind::LINK_TO_FILE, false, ELOOP, A::UNKNOWN, FK::UNKNOWN},
        {Kind::DANGLING_LINK, false, ELOOP, A::UNKNOWN, FK::UNKNOWN},
        {Kind::SOCKET, false, ENXIO, A::UNKNOWN, FK::UNKNOWN},
    };
    for (const Row& row : rows) {
        Entry entry(row.kind);
        CFileAccess::Presence found;
        int openError = -1;
        const Fd file = CFileAccess::openEntryForReading(entry.path, found, openError);
        EXPECT_EQ(static_cast<bool>(file), row.file) << nameOf(row.kind);
        EXPECT_EQ(openError, row.openError) << nameOf(row.kind);
        EXPECT_EQ(found.answer, row.answer) << nameOf(row.kind);
        EXPECT_EQ(found.kind, row.found) << nameOf(row.kind);
        if (found.present()) {
            struct stat status;
            ASSERT_EQ(lstat(entry.path.c_str(), &status), 0);
            EXPECT_EQ(found.status.st_ino, status.st_ino) << nameOf(row.kind);
        }
    }
    qtest::TempDir dir;
    CFileAccess::Presence found;
    int openError = 0;
    EXPECT_FALSE(CFileAccess::openEntryForReading(dir / "absent", found, openError));
    EXPECT_EQ(openError, ENOENT);
    EXPECT_FALSE(found.present());
}

TEST(CFileAccess, OpenedStatusIsTheOpenFiles)
{
    qtest::TempDir dir;
    qtest::writeFile(dir / "five", "12345");
    const Fd file = CFileAccess::openForReading(dir / "five");
    ASSERT_TRUE(file);
    // What the name leads to afterwards changes nothing of the open file.
    ASSERT_EQ(unlink((dir / "five").c_str()), 0);
    qtest::writeFile(dir / "five", "");
    struct stat status;
    ASSERT_TRUE(CFileAccess::statusOf(file, status));
    EXPECT_EQ(status.st_size, 5);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_FALSE(CFileAccess::statusOf(Fd(), status));
}

} // namespace
