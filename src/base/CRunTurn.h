#pragma once

#include "CTreeLayout.h"
#include "EFile.h"

#include "base/sys/CFileAccess.h"
#include "base/sys/Fd.h"

#include <string>

// One run at a time where runs share files. The runs on one input (controls on one
// telematic file, Gerico on one source) share its outputs and its report, and the updates of
// one tree share the carrier's header, requests and results and the staged modules: such
// runs take turns, the second waiting for the first to end, then running as usual. The turn
// is the lock of a file of the launcher's own in the tree's staging area (CEntryLock), named
// after the input's device and inode, never a lock on the host's own file, which a host may
// hold while it waits for the launcher. Runs on different inputs, and updates of different
// trees, never wait for each other. The turn is held for as long as the object lives.
class CRunTurn
{
public:
    // The turn of the runs on `input`, `found` what it finally names (links followed, as
    // CProtectedFiles::protect read it). An input that cannot be looked at has none: the run
    // reports it as usual.
    CRunTurn(const CTreeLayout& layout, const EFile& input, const CFileAccess::Presence& found);
    // The turn of the updates of the tree.
    explicit CRunTurn(const CTreeLayout& layout);
    // Ends the turn; the next run waiting takes it.
    ~CRunTurn();
    CRunTurn(const CRunTurn&) = delete;
    CRunTurn& operator=(const CRunTurn&) = delete;

    // A stop signal came while another run had the turn: this run must end without touching
    // what that one uses.
    bool interrupted() const { return interrupted_; }
    // Another run had the turn first: what this one read before it may have changed since.
    bool waited() const { return waited_; }

private:
    // Waits for the turn of the lock file `lock`; `waiting` is the debug log's line when
    // another run has it.
    void take(const CTreeLayout& layout, const EFile& lock, const std::string& waiting);

    EFile lock_;
    Fd held_;
    struct stat heldStatus_ = {}; // read on `held_`
    bool interrupted_ = false;
    bool waited_ = false;
};
