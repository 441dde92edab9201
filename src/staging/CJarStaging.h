#pragma once

#include "base/CResult.h"
#include "base/EFile.h"
#include "base/EFolder.h"
#include "base/XString.h"

class Fd;

#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

// The staging of one year's JARs: the copies, in the year's staging folder, of the JARs and
// their "_info" version files that the Sogei controls load, made from the year's master
// folder. A run stages what its class path names when the staged copy is missing or older;
// the restore copies every JAR again. Nothing is copied from or into a place that another
// user could have written, and no staged copy is kept there (CWriteAccess, below the tree of
// the working path): such a refusal fails with the text of CWriteAccess::report. Any other
// failure has no text of its own: the debug log names the copy that failed, and the caller
// reports it in its own words.
class CJarStaging
{
public:
    // The staging from `master` into `target` (folders, ending with "/"), judged below the
    // tree of the working path `top`.
    CJarStaging(EFolder top, EFolder master, EFolder target);

    // Stages the JARs of the class-path entries (CCatalogueRecord::classPathEntries) through
    // copyJar, in their order, stopping at the first that fails. A copy that an earlier
    // launcher left behind when it was killed goes first, in the staging folder and in every
    // class-path subfolder: an entry "sub/a.jar" is staged into the same subfolder of the
    // staging folder, which is made when missing. An entry that could leave its folder
    // (CCatalogoControlli::isDamagedValue) is refused.
    CResult<void> stageClassPath(const std::vector<XString>& entries) const;
    // Copies every JAR of the master folder ("*.jar", in name order) with its "_info" file
    // over what the staging folder holds, whatever the versions say. A master folder that is
    // not there copies nothing; one that cannot be listed to its end fails.
    CResult<void> stageEveryJar() const;
    // Copies a JAR and its "_info" file when the staged copy is missing, older, no regular
    // file or one that Java cannot load, or always with `force`.
    CResult<void> copyJar(EFile source, EFile target, bool force) const;

    // What the staging finds for one JAR, asked without copying: whether the staged JAR and
    // its "_info" are there, the two versions when both are, and what it would copy.
    struct StagedCopy
    {
        bool jarStaged = false;
        bool infoStaged = false;
        // Read when both are staged.
        XString sourceVersion;
        XString targetVersion;
        bool copyJar = false;
        bool copyInfo = false;
        // The staged JAR is there but no regular file (a FIFO, a folder): both are copied
        // over it (a folder then fails the copy).
        bool jarNotAFile = false;
        // The staged JAR is a regular file that this user cannot read, or an empty one: Java
        // could not load it, so both are copied over it, whatever the versions say.
        bool jarUnusable = false;
        int jarError = 0; // why it cannot be read (errno), 0 when it is empty
    };
    // Where the judgement stopped: a staged file whose status cannot be read (the JAR's, then
    // its "_info" file's, which is not asked when the JAR's is unknown), or a version file
    // that cannot be read; `file` names it, `error` says why, and `found` holds what was
    // found before it. The staging stops there too.
    struct StagingStop
    {
        enum What { JAR_UNKNOWN, INFO_UNKNOWN, VERSION_UNREADABLE };
        What what = JAR_UNKNOWN;
        EFile file;
        int error = 0;
        StagedCopy found;
    };
    static CResult<StagedCopy, StagingStop> judgeStagedCopy(const EFile& source, const EFile& target);
    // The first line of a version file, whole however long it is; fails with the errno of
    // the open or the read that failed.
    static CResult<XString> readVersion(const std::string& path);
    static constexpr const char* INFO_SUFFIX = "_info";
    // Whether the staging takes the file at `path` for a JAR: its extension is "jar" in any
    // case. The staging copies no other file.
    static bool isJarName(const std::string& path);
    // The mode of a staged copy, less the umask: never writable by others, who could change
    // the module there.
    static constexpr mode_t STAGED_MODE = 0664;

private:
    // Fails with the report of CWriteAccess unless the entry passes it below the tree of
    // `top_`; the report names `used` as the file that could not be used, when it is given.
    // `status`, when given, is the entry's own, read on the descriptor that is used.
    CResult<void> trusted(const std::string& path, const std::string& used = std::string(),
                          const struct stat* status = nullptr) const;

    // The statuses of the staged JAR and its "_info" file read on the descriptors they were
    // judged and read on (see judgeStaged), when they were.
    struct OpenedPair
    {
        std::optional<struct stat> jar;
        std::optional<struct stat> info;
    };
    // judgeStagedCopy, on descriptors when `opened` is given: each staged file opened without
    // following a link and judged on its descriptor, the versions read from it and from
    // `sourceInfo` (the master's "_info" file, when it is open; `sourceInfoError` the errno of
    // its open when it failed, but for a link), so that each status is read once; what is no
    // regular file that could be opened so is looked at by its path.
    static CResult<StagedCopy, StagingStop> judgeStaged(const EFile& source, const EFile& target, const Fd* sourceInfo,
                                                        int sourceInfoError, OpenedPair* opened);

    EFolder top_;
    EFolder master_;
    EFolder target_;
};
