#pragma once

// Forced on every room above the floor (-include, see CMakeLists.txt), never on the floor
// itself. A call on a path, a file's status, a process or a signal is made through the
// floor's means (CFileAccess, CFileCopy, CTemporaryFile, CEntryLock, CCommand, CInterruption,
// ...), whose rules a raw call would bypass; a line is read through CDataFile::ReadLn and
// ReadLnPart alone, whose answer tells a line, the end of the file and a stop apart, where
// the standard readers tell a line too long or a failed read through a fail bit that a loop
// takes for the end. Above the floor such a call does not compile, however it is written
// (qualified or not, split over lines, in a header).
//
// The headers that declare or use these names come first (<thread> and <atomic> for the
// standard library's waits, which call syscall), so that only a use of them is refused. A name that nothing above the floor spells otherwise is poisoned: no later token
// may be that name, and an include of <filesystem> fails. A name that the code spells for
// something else as well (a `struct stat`, a member `remove`, a variable `open` or `signal`,
// std::list::splice, std::bind) keeps it: the system's function alone is declared unavailable.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <iosfwd>
#include <istream>
#include <signal.h>
#include <sstream>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#define QUORVANE_FLOOR_ONLY(means) __attribute__((unavailable("a call of src/base/sys/ alone: use " means)))
extern "C" {
int stat(const char* __restrict, struct stat* __restrict) __THROW
    QUORVANE_FLOOR_ONLY("CFileAccess::presence or status");
int open(const char*, int, ...) QUORVANE_FLOOR_ONLY("CFileAccess::openForReading or openForWriting");
int remove(const char*) __THROW QUORVANE_FLOOR_ONLY("CFileAccess::removeFile or removeEmptyFolder");
int rename(const char*, const char*) __THROW QUORVANE_FLOOR_ONLY("CFileAccess::rename");
int link(const char*, const char*) __THROW QUORVANE_FLOOR_ONLY("CFileAccess");
__pid_t wait(int*) QUORVANE_FLOOR_ONLY("CCommand");
int kill(__pid_t, int) __THROW QUORVANE_FLOOR_ONLY("CCommand::endProcess");
__sighandler_t signal(int, __sighandler_t) __THROW QUORVANE_FLOOR_ONLY("CInterruption");
int bind(int, __CONST_SOCKADDR_ARG, socklen_t) __THROW QUORVANE_FLOOR_ONLY("the floor's means");
__ssize_t splice(int, __off64_t*, int, __off64_t*, size_t, unsigned int) QUORVANE_FLOOR_ONLY("CFileCopy");
}
#undef QUORVANE_FLOOR_ONLY
// The standard library's names of those functions, declared again so that they take the
// attribute too (clang keeps the declaration that <cstdio> and <csignal> named). Nothing is
// added to std: the same functions are named once more.
namespace std { // NOLINT(cert-dcl58-cpp)
using ::remove;
using ::rename;
using ::signal;
} // namespace std

// How a program ended is judged by CCommand alone (cutShort, endingSignal, exitStatus).
#undef WIFEXITED
#undef WEXITSTATUS
#undef WIFSIGNALED
#undef WTERMSIG
#undef WIFSTOPPED
#undef WSTOPSIG
#undef WIFCONTINUED
#undef WCOREDUMP
#undef __WIFEXITED
#undef __WEXITSTATUS
#undef __WIFSIGNALED
#undef __WTERMSIG
#undef __WIFSTOPPED
#undef __WSTOPSIG
#undef __WIFCONTINUED
#undef __WCOREDUMP

// clang-format off
#pragma GCC poison WIFEXITED WEXITSTATUS WIFSIGNALED WTERMSIG WIFSTOPPED WSTOPSIG WIFCONTINUED WCOREDUMP
#pragma GCC poison __WIFEXITED __WEXITSTATUS __WIFSIGNALED __WTERMSIG __WIFSTOPPED __WSTOPSIG __WIFCONTINUED __WCOREDUMP
// Opening and making files and folders.
#pragma GCC poison open64 openat openat64 openat2 creat creat64 fopen fopen64 freopen freopen64 fdopen
#pragma GCC poison tmpfile tmpfile64 tmpnam tempnam mktemp mkstemp mkstemp64 mkostemp mkostemp64 mkstemps mkstemps64
#pragma GCC poison mkostemps mkostemps64 mkdtemp mkdir mkdirat mknod mknodat mkfifo mkfifoat
#pragma GCC poison name_to_handle_at open_by_handle_at
// Removing and renaming.
#pragma GCC poison unlink unlinkat rmdir renameat renameat2
// Folders: the current one, listing, walking.
#pragma GCC poison chdir fchdir chroot getcwd getwd get_current_dir_name
#pragma GCC poison opendir fdopendir readdir readdir64 readdir_r readdir64_r closedir scandir scandir64 scandirat
#pragma GCC poison nftw nftw64 ftw ftw64
// A file's status, the access it grants, its links.
#pragma GCC poison stat64 fstat fstat64 lstat lstat64 fstatat fstatat64 statx statvfs statvfs64 fstatvfs fstatvfs64
#pragma GCC poison statfs statfs64 fstatfs fstatfs64 access faccessat faccessat2 euidaccess eaccess
#pragma GCC poison realpath canonicalize_file_name readlink readlinkat linkat symlink symlinkat
// A file's mode, owner, size and times, and its bytes on the disk.
#pragma GCC poison chmod fchmod fchmodat lchmod chown fchown lchown fchownat umask
#pragma GCC poison truncate truncate64 ftruncate ftruncate64 fallocate fallocate64 posix_fallocate posix_fallocate64
#pragma GCC poison utime utimes futimes lutimes futimesat utimensat futimens
#pragma GCC poison copy_file_range sendfile sendfile64 fsync fdatasync sync_file_range syncfs flock lockf
#pragma GCC poison inotify_add_watch mount umount umount2
// Descriptors: pipes, duplicates, their flags, waiting on them, the terminal.
#pragma GCC poison pipe pipe2 poll ppoll select pselect epoll_wait epoll_pwait dup dup2 dup3 fcntl ioctl
#pragma GCC poison isatty ttyname ttyname_r tcgetpgrp tcsetpgrp
// Processes: starting, waiting, signalling, their groups.
#pragma GCC poison fork vfork clone clone3 execl execlp execle execv execvp execvpe execve execveat fexecve
#pragma GCC poison system popen pclose posix_spawn posix_spawnp wait3 wait4 waitpid waitid
#pragma GCC poison killpg tgkill tkill sigqueue raise pidfd_open pidfd_send_signal pidfd_getfd
#pragma GCC poison setpgid setpgrp setsid prctl unshare setns syscall
// Signals.
#pragma GCC poison sigaction sigprocmask pthread_sigmask sigwait sigwaitinfo sigtimedwait sigsuspend
// Sockets.
#pragma GCC poison socket socketpair connect
// The standard library's own ways to files, and its line readers.
#pragma GCC poison filesystem ofstream ifstream fstream filebuf basic_ofstream basic_ifstream basic_fstream basic_filebuf
#pragma GCC poison wofstream wifstream wfstream wfilebuf getline getdelim fgets gets istringstream
// clang-format on
