#!/usr/bin/env python3
"""The machine-wide folders and files around a run of the suite, for the CTest fixture
"machine-state": the mode, owner and ACL of /, /tmp, /var/tmp, /dev/shm, the home folder, the
clone and the folder above it, and whether /dev/log, the desktop opener, the Debian package's
launcher and the locales are there and what they are. No test may change any of them (outside
a private mount namespace).

    machine-state.py before STATE SOURCE CTEST BUILD
    machine-state.py after STATE SOURCE

STATE is a file name to which the pid of the CTest run that started the two is added, so that
two runs in one build folder keep their records apart. `before` records them into it, with the tests of the build in BUILD (as CTEST lists them)
that run outside the fixture, so that their changes would escape the comparison; it always
passes, since no test of the fixture would run after it failed. `after` fails, naming each
difference, when any of them differs from what STATE holds, and when a test ran outside the
fixture. (The tests are listed before the run: listing them runs the build's custom commands
of a CTest run, and the first of them clears the reasons of skipped tests.)
"""

import errno
import json
import os
import pwd
import stat
import subprocess
import sys

FIXTURE = "machine-state"


def watched(source):
    """The paths compared, each with whether its inode must stay the same (a path that a
    daemon may make anew, as the system log's socket, keeps only its kind, mode and owner)."""
    home = {pwd.getpwuid(os.geteuid()).pw_dir}
    if os.environ.get("HOME"):
        home.add(os.environ["HOME"])
    clone = os.path.realpath(source)
    paths = ["/", "/tmp", "/var/tmp", "/dev/shm", *sorted(home), os.path.dirname(clone), clone]
    kept = [(path, True) for path in dict.fromkeys(paths)]
    return kept + [("/dev/log", False), ("/usr/bin/xdg-open", True), ("/usr/bin/quorvane", True),
                   ("/usr/lib/locale", True)]


def acl(path, name):
    try:
        return os.getxattr(path, name, follow_symlinks=False).hex()
    except OSError as error:
        if error.errno in (errno.ENODATA, errno.ENOTSUP, errno.EOPNOTSUPP):
            return "none"
        return "unreadable (%s)" % os.strerror(error.errno)


def state(path, sameInode):
    try:
        status = os.lstat(path)
    except FileNotFoundError:
        return "absent"
    text = "mode %s, owner %d:%d, access ACL %s" % (stat.filemode(status.st_mode), status.st_uid, status.st_gid,
                                                     acl(path, "system.posix_acl_access"))
    if stat.S_ISDIR(status.st_mode):
        text += ", default ACL " + acl(path, "system.posix_acl_default")
    if sameInode:
        # Another file put in its place, or something mounted over it.
        text += ", device %d, inode %d" % (status.st_dev, status.st_ino)
    return text


def snapshot(source):
    return {path: state(path, sameInode) for path, sameInode in watched(source)}


def outsideTheFixture(ctest, build):
    listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"], capture_output=True, text=True)
    if listing.returncode != 0:
        return ["(ctest could not list the tests: %s)" % listing.stderr.strip()]
    outside = []
    for test in json.loads(listing.stdout)["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        if any(FIXTURE in properties.get(kind, []) for kind in ("FIXTURES_SETUP", "FIXTURES_CLEANUP")):
            continue
        # The stand-in that GoogleTest's discovery adds for a test program not built fails
        # by itself when it runs.
        if test["name"].endswith("_NOT_BUILT"):
            continue
        if FIXTURE not in properties.get("FIXTURES_REQUIRED", []):
            outside.append(test["name"])
    return outside


def forgotten(state):
    """Removes the records of CTest runs that ended without their `after` (stopped)."""
    folder, name = os.path.split(state)
    for entry in os.listdir(folder or "."):
        pid = entry[len(name) + 1:]
        if entry.startswith(name + ".") and pid.isdigit() and not os.path.exists("/proc/" + pid):
            os.remove(os.path.join(folder, entry))


def main(argv):
    if len(argv) < 4 or argv[1] not in ("before", "after") or len(argv) != (6 if argv[1] == "before" else 4):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    what, saved, source = argv[1:4]
    # Both are started by the same CTest process.
    saved = "%s.%d" % (saved, os.getppid())
    now = snapshot(source)
    if what == "before":
        forgotten(argv[2])
        outside = outsideTheFixture(*argv[4:6])
        with open(saved, "w", encoding="utf-8") as out:
            json.dump({"state": now, "outside": outside}, out, indent=1)
        for path, text in now.items():
            print("%s: %s" % (path, text))
        if outside:
            print("outside the fixture (machine-state.after fails): %s" % ", ".join(outside))
        return 0
    with open(saved, encoding="utf-8") as kept:
        recorded = json.load(kept)
    os.remove(saved)
    then, outside = recorded["state"], recorded["outside"]
    failed = False
    for path in sorted(set(then) | set(now)):
        if then.get(path) != now.get(path):
            print("%s changed during the run (by a test, or by something else on the machine):\n  before: %s\n  after:  %s"
                  % (path, then.get(path, "not watched"), now.get(path, "not watched")))
            failed = True
    if outside:
        print("these tests run outside the fixture %s, so that their changes would go unseen: %s"
              % (FIXTURE, ", ".join(outside)))
        print("give them FIXTURES_REQUIRED %s (tests/machine-state/CMakeLists.txt gives it for every test"
              " of the directories added before it, and for the tests of the lists in qtest_kinds)" % FIXTURE)
        failed = True
    if not failed:
        print("the machine-wide folders are as they were before the run: %s" % ", ".join(now))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
