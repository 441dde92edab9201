#!/bin/sh
# What the compiler cannot hold of the rules of the system means (src/base/sys/): a raw call
# on a path, a file's status or a process does not compile above the floor
# (src/base/sys/PoisonedCalls.h), but a question the means answer can still be asked the
# wrong way, and errno read after the fact. Read from the sources' tokens (tools/tokens.awk),
# so that neither a comment nor a line break nor a reformatted line changes the verdict.
# Arguments: the source folder.
tokens="$(cd "$(dirname "$0")/../.." && pwd)/tools/tokens.awk"
cd "$1" || exit 2
status=0

# A failure's reason comes with the failure: the means give the errno of the call that
# failed with their answer (Presence::error, a trailing `int& error`), and nothing outside
# them reads errno after the fact, when another call may have changed it. The debug log's
# WriteError writes a text for the current errno as its contract says. Each one
# "file|function".
allowed='
src/base/CEventLog.cpp|CEventLog::WriteError
'
found=$(find src \( -name '*.cpp' -o -name '*.h' \) -not -path 'src/base/sys/*' -exec awk -f "$tokens" {} + \
    | ALLOWED=$allowed awk -F'\t' '
        BEGIN { n = split(ENVIRON["ALLOWED"], lines, "\n"); for (i = 1; i <= n; i++) if (lines[i] != "") ok[lines[i]] = 1 }
        $3 == "id" && $5 == "errno" && !(($1 "|" $4) in ok) { printf "%s:%d: errno read in %s\n", $1, $2, $4 == "" ? "no function" : $4 }')
if [ -n "$found" ]; then
    echo "errno read outside src/base/sys/ (take the error that the means give with their answer):"
    echo "$found"
    status=1
fi

# A question that can only say yes or no folds "the disk could not answer" into "absent".
# Every decision asks CFileAccess::presence (present, absent or unknown) and says what
# unknown means; a yes-or-no question (`.exists()`, a bare `exists()` in a member,
# CFileAccess::status) stays only where "false" is safe, each one listed here by the function
# it is asked in, as "file|function|why false is safe there": a function asks at most as
# many as it has lines here.
allowed='
src/base/EFile.cpp|EFile::exists|EFile::exists itself, asked only from this list
src/base/EFile.cpp|EFile::run|no opener: the document is not opened, a failure either way
src/base/EFile.cpp|EFile::isSameFile|not known to be the same file: only a file this run made is removed on it
src/base/EFile.cpp|EFile::isSameFile|the other file of the same comparison
src/base/CProtectedFiles.cpp|CProtectedFiles::remove|nothing is removed
src/base/sys/CFileCopy.cpp|CFileCopy::pidNamespace|no namespace: copies are judged by age alone
src/staging/CStagingFolder.cpp|CStagingFolder::make|create takes a folder that is there as it is; the staging judges what it finds
src/staging/CJarStaging.cpp|CJarStaging::stageClassPath|create takes a folder that is there as it is; the copy judges what it finds
src/engines/CEngineRun.cpp|CEngineRun::requireJava|no Java runtime: the run fails
src/engines/CGerico.cpp|CGerico::CGerico|the installation is missing: the run fails
src/update/CControlliUpdate.cpp|CControlliUpdate::run|no header: the update fails
src/restore/CJarRestore.cpp|CJarRestore::run|followed by the three-answer question before anything is said
src/launcher/quorvane.cpp|launch|the executable is not found: a start-up failure
src/launcher/quorvane.cpp|launch|no debug marker: no debug log, and no result rests on it
src/launcher/COwnExecutable.cpp|namesAFile|the executable is not found: a start-up failure
src/check/CCatalogueCheck.cpp|CCatalogueCheck::checkLatestYear|--check changes nothing: a failure is reported, with what stands there
src/check/CRuntimeCheck.cpp|CRuntimeCheck::checkJava|--check changes nothing: a failure is reported
src/check/CGericoCheck.cpp|CGericoCheck::checkGericoFolder|--check changes nothing: a failure is reported
src/check/CUpdateCheck.cpp|CUpdateCheck::checkCarrier|--check changes nothing: a failure or a warning is reported
src/check/CDebugCheck.cpp|CDebugCheck::checkDebugMarker|--check changes nothing: the runs ask the same question
src/check/CDebugCheck.cpp|CDebugCheck::checkDebugLogs|--check changes nothing: a debug log not looked at is not counted
'
found=$(find src \( -name '*.cpp' -o -name '*.h' \) -not -path 'src/base/sys/CFileAccess.*' -exec awk -f "$tokens" {} + \
    | ALLOWED=$allowed awk -F'\t' '
        BEGIN {
            n = split(ENVIRON["ALLOWED"], lines, "\n")
            for (i = 1; i <= n; i++) {
                if (split(lines[i], f, "|") == 3 && f[3] != "") left[f[1] "|" f[2]]++
            }
        }
        { file[NR] = $1; line[NR] = $2; kind[NR] = $3; scope[NR] = $4; text[NR] = $5 }
        END {
            for (i = 1; i <= NR; i++) {
                if (scope[i] == "" || kind[i] != "id") continue
                question = ""
                if (text[i] == "exists" && text[i + 1] == "(" && text[i + 2] == ")" && text[i - 1] != "::")
                    question = text[i - 1] == "." || text[i - 1] == "->" ? text[i - 1] "exists()" : "exists()"
                else if (text[i] == "CFileAccess" && text[i + 1] == "::" && text[i + 3] == "(" \
                         && (text[i + 2] == "exists" || text[i + 2] == "entryExists" || text[i + 2] == "status"))
                    question = "CFileAccess::" text[i + 2] "()"
                if (question == "") continue
                key = file[i] "|" scope[i]
                if (left[key]-- > 0) continue
                printf "%s:%d: %s in %s\n", file[i], line[i], question, scope[i]
            }
        }')
if [ -n "$found" ]; then
    echo "yes-or-no existence questions that are not on the list (ask CFileAccess::presence):"
    echo "$found"
    status=1
fi
exit $status
