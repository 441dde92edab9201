#pragma once

#include "Fd.h"

#include <chrono>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// Liveness by lock. An entry that a launcher makes for its own use (its run folder, a copy it
// stages, its turn on what runs share) is in use for as long as that launcher holds flock(2)
// on a descriptor of it: the lock is taken as the entry is made, before anyone else can open
// it, and the kernel lets it go when the descriptor closes, however the launcher ends. It
// holds across pid namespaces, and across machines where the file system shares its locks,
// and it asks no clock. Whoever cleans up takes the same lock first and removes an entry only
// while it holds it, and whoever makes an entry checks, once the lock is its own, that the
// entry is still there under its name: a clean-up that came between the two is seen, never
// missed.
class CEntryLock
{
public:
    // Takes the lock of the entry open as `fd` (any kind but O_PATH), waiting at most
    // `patience` for another that holds it for a moment (a clean-up). False, with EWOULDBLOCK
    // in `error` when it is still held, or the errno of flock.
    static bool take(const Fd& fd, std::chrono::milliseconds patience, int& error);
    // Whether `name` in the folder open as `parent` is still the entry open as `fd`: the same
    // device and inode, a link not followed.
    static bool stillNamed(const Fd& parent, const std::string& name, const Fd& fd);
    static bool stillNamed(const std::string& path, const Fd& fd);
    // The same, for the descriptor whose status `held` was read (its device and inode do not
    // change while it is open), so that the descriptor is not asked again.
    static bool stillNamed(const Fd& parent, const std::string& name, const struct stat& held);
    static bool stillNamed(const std::string& path, const struct stat& held);

    // What a clean-up finds at one name of a folder.
    struct Probe
    {
        // FREE: nobody holds it, and `fd` holds its lock now; HELD: a live launcher holds it;
        // OTHER: no entry of the kind asked (a link, a file where a folder was asked); UNKNOWN:
        // it cannot be opened (another user's, an error: `error`), so nothing is known of it.
        enum Answer { FREE, HELD, OTHER, GONE, UNKNOWN };
        Answer answer = UNKNOWN;
        struct stat status = {};
        int error = 0;
        Fd fd;
    };
    // Opens `name` in the folder open as `parent`, never through a link and without blocking
    // (a folder when `folder`, else a regular file), and tries its lock.
    static Probe probe(const Fd& parent, const std::string& name, bool folder);
    // Removes the entry of a FREE probe while it still is the entry of its name (a folder only
    // when empty); the lock is let go with the probe.
    static bool removeProbed(const Fd& parent, const std::string& name, const Probe& probe);

    // How a wait for a turn ended.
    enum class Turn { TAKEN, UNAVAILABLE, INTERRUPTED };
    // Takes the turn of the lock file `path`, made when missing (mode 0660 less the umask, so
    // that the users of a group-shared tree take turns too), waiting for as long as another
    // launcher holds it: `waiting` is called once when it has to wait. A stop signal ends the
    // wait (INTERRUPTED); a file that cannot be made or opened, or is no regular file, gives
    // UNAVAILABLE with the errno in `error`. The turn is the descriptor `held`.
    static Turn waitForTurn(const std::string& path, const std::function<void()>& waiting, Fd& held, int& error);
    // The same, with the status of the file held, read on its descriptor, in `status`.
    static Turn waitForTurn(const std::string& path, const std::function<void()>& waiting, Fd& held,
                            struct stat& status, int& error);
    // Ends a turn: removes its file while it still is the one held, then lets the lock go.
    static void endTurn(const std::string& path, Fd& held);
    // The same, for the turn whose file's status waitForTurn gave.
    static void endTurn(const std::string& path, Fd& held, const struct stat& status);

    // How long a maker waits for a clean-up that holds the lock of its new entry for a moment.
    static constexpr std::chrono::milliseconds MAKER_PATIENCE{1000};
};
