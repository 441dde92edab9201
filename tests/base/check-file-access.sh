#!/bin/sh
# Every system call of the launcher on a path, a file's status or a process goes through the
# means in src/base/sys/ (CFileAccess, CCommand, CInterruption, ...): a call written anywhere
# else would bypass their rules. read, write, close and lseek on a descriptor that the means
# gave stay allowed: they move bytes through a file already opened and judged, and no rule
# of the means is about them.
cd "$1" || exit 2
calls='open|openat|openat2|creat|fopen|freopen|fdopen|tmpfile|mkstemp|mkostemp|mkstemps|mkdtemp'
calls="$calls|unlink|unlinkat|rmdir|remove|rename|renameat|renameat2|mkdir|mkdirat|mknod|mknodat|mkfifo|mkfifoat"
calls="$calls|chdir|fchdir|chroot|opendir|fdopendir|readdir|closedir|scandir|nftw|ftw"
calls="$calls|stat|fstat|lstat|fstatat|statx|statvfs|fstatvfs|statfs|fstatfs|access|faccessat|euidaccess|eaccess"
calls="$calls|realpath|canonicalize_file_name|readlink|readlinkat|getcwd|get_current_dir_name"
calls="$calls|link|linkat|symlink|symlinkat|chmod|fchmod|fchmodat|chown|fchown|lchown|fchownat|umask"
calls="$calls|truncate|ftruncate|fallocate|posix_fallocate|utime|utimes|futimes|lutimes|utimensat|futimens"
calls="$calls|copy_file_range|sendfile|splice|fsync|fdatasync|sync_file_range|inotify_add_watch"
calls="$calls|pipe|pipe2|poll|ppoll|select|pselect|epoll_wait|epoll_pwait|dup|dup2|dup3|fcntl|ioctl"
calls="$calls|isatty|ttyname|ttyname_r|tcgetpgrp|tcsetpgrp"
calls="$calls|fork|vfork|clone|clone3|execl|execlp|execle|execv|execvp|execvpe|execve|execveat|fexecve"
calls="$calls|system|popen|pclose|posix_spawn|posix_spawnp|wait|wait3|wait4|waitpid|waitid"
calls="$calls|kill|killpg|tgkill|tkill|sigqueue|raise|pidfd_open|pidfd_send_signal|setpgid|setpgrp|setsid|prctl"
calls="$calls|sigaction|signal|sigprocmask|pthread_sigmask|socket|socketpair|connect|bind"
# Texts and trailing comments are taken out first: a message may name a call.
found=$(find src -name '*.cpp' -not -path 'src/base/sys/*' -print0 \
    | xargs -0 grep -nE "(^|[^A-Za-z0-9_.:>])(::)?($calls)[[:space:]]*\(" \
    | grep -vE '^[^:]+:[0-9]+:[[:space:]]*//' \
    | sed -E 's/"([^"\\]|\\.)*"/""/g; s|//.*$||' \
    | grep -E "^[^:]+:[0-9]+:.*(^|[^A-Za-z0-9_.:>])(::)?($calls)[[:space:]]*\(")
if [ -n "$found" ]; then
    echo "file-system calls outside src/base/ (use CFileAccess):"
    echo "$found"
    exit 1
fi

# A failure's reason comes with the failure: the means give the errno of the call that
# failed with their answer (Presence::error, a trailing `int& error`), and nothing outside
# them reads errno after the fact, when another call may have changed it. The debug log's
# WriteError writes a text for the current errno as its contract says.
excepted_errno='src/base/CEventLog.cpp'
found=$(find src -name '*.cpp' -not -path 'src/base/sys/*' -print0 \
    | xargs -0 grep -nwE 'errno' \
    | grep -vE '^[^:]+:[0-9]+:[[:space:]]*(//|#include)' \
    | sed -E 's/"([^"\\]|\\.)*"/""/g; s|//.*$||' \
    | grep -wE '^[^:]+:[0-9]+:.*errno' \
    | grep -vE "^($excepted_errno):")
if [ -n "$found" ]; then
    echo "errno read outside src/base/sys/ (take the error that the means give with their answer):"
    echo "$found"
    exit 1
fi

# A question that can only say yes or no folds "the disk could not answer" into "absent".
# Every decision asks CFileAccess::presence (present, absent or unknown) and says what
# unknown means; a yes-or-no question stays only where "false" is safe, each listed here
# as "file|the line, trimmed|why false is safe there". Any other such call fails.
allowed='
src/base/EFile.cpp|return CFileAccess::status(*this, status, true);|EFile::exists itself, asked only from this list
src/base/EFile.cpp|if (!opener.exists()) return false;|no opener: the document is not opened, a failure either way
src/base/EFile.cpp|return CFileAccess::status(*this, mine, false) && CFileAccess::status(other, theirs, false)|not known to be the same file: only a file this run made is removed on it
src/base/CProtectedFiles.cpp|if (!CFileAccess::status(file, status, false)) return false;|nothing is removed
src/base/sys/CFileCopy.cpp|return CFileAccess::status("/proc/self/ns/pid", status, true) ? static_cast<std::uint64_t>(status.st_ino)|no namespace: copies are judged by age alone
src/catalogue/CStagingFolder.cpp|if (!CFileAccess::status(path, status, false) \|\| !S_ISREG(status.st_mode)) continue;|a leftover not judged is not removed
src/catalogue/CStagingFolder.cpp|if (!CFileAccess::status(path, status, false) \|\| !S_ISDIR(status.st_mode)) continue;|a run folder not judged is not removed
src/catalogue/CStagingFolder.cpp|return path_.exists() \|\| path_.create();|create takes a folder that is there as it is; the staging judges what it finds
src/engines/CSogeiEngine.cpp|if (!java.exists()) {|the run fails
src/engines/CGericoEngine.cpp|if (!java.exists()) {|the run fails
src/engines/CGerico.cpp|if (!candidate.exists()) {|the installation is missing: the run fails
src/update/CControlliUpdate.cpp|if (!headerCreated && !header.exists()) {|the update fails
src/launcher/quorvane.cpp|if (!staging.exists()) {|followed by the three-answer question before anything is said
src/launcher/quorvane.cpp|if (!state.executable.exists()) {|a start-up failure
src/launcher/quorvane.cpp|if (CTreeLayout::debugMarker(state.executable).exists()) {|no debug log; no result rests on it
src/launcher/COwnExecutable.cpp|return !path.empty() && EFile(path).exists();|the executable is not found: a start-up failure
src/check/CDebugCheck.cpp|if (!CFileAccess::status(folder + name, status, false) \|\| !S_ISREG(status.st_mode)) continue;|--check changes nothing: a debug log not looked at is not counted
src/catalogue/CCatalogoStaging.cpp|if ((!subfolder.empty() && !subfolder.exists() && !subfolder.create())|create takes a folder that is there as it is; the copy judges what it finds
src/check/CCatalogueCheck.cpp|} else if (!latest.exists()) {|--check changes nothing: a failure is reported, with what stands there
src/check/CRuntimeCheck.cpp|if (!runtime.exists()) {|--check changes nothing: a failure is reported
src/check/CGericoCheck.cpp|if (!folder.exists()) {|--check changes nothing: a failure is reported
src/check/CUpdateCheck.cpp|if (!carrier.exists()) {|--check changes nothing: a failure or a warning is reported
src/check/CDebugCheck.cpp|const bool present = marker.exists();|--check changes nothing: the runs ask the same question
'
questions=$(find src -name '*.cpp' -not -name 'CFileAccess.cpp' -print0 \
    | xargs -0 grep -nE '\.exists\(\)|CFileAccess::(exists|entryExists|status)[[:space:]]*\(' \
    | grep -vE '^[^:]+:[0-9]+:[[:space:]]*//' \
    | grep -vE '^src/base/(EFile|EFolder)\.cpp:[0-9]+:bool (EFile|EFolder)::exists\(\) const$')
unlisted=$(printf '%s\n' "$questions" | while IFS= read -r line; do
    [ -n "$line" ] || continue
    file=${line%%:*}
    code=$(printf '%s\n' "${line#*:*:}" | sed 's/^[[:space:]]*//;s/[[:space:]]*$//')
    printf '%s\n' "$allowed" | awk -F'|' -v file="$file" -v code="$code" '
        { gsub(/\\\|/, "\001"); n = split($0, f, "|"); for (i = 1; i <= n; i++) gsub("\001", "|", f[i]) }
        n == 3 && f[1] == file && f[2] == code && f[3] != "" { hit = 1 }
        END { exit !hit }' || printf '%s\n' "$line"
done)
if [ -n "$unlisted" ]; then
    echo "yes-or-no existence questions that are not on the list (ask CFileAccess::presence):"
    echo "$unlisted"
    exit 1
fi
