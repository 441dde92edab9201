#pragma once

// The processes that the launcher's programs leave behind when they end: the launcher
// becomes their parent, so that after a stop signal it can end them rather than leave
// them running for a request that has gone.
class COrphans
{
public:
    // From now on the launcher becomes the parent of every process that its programs leave
    // behind (a child subreaper).
    static void adopt();
    // SIGTERM to every process left that the launcher has become the parent of, SIGKILL to
    // those still there after a short grace, each one reaped. Does nothing unless `adopt`
    // was called. The processes are found in /proc.
    static void endLeftovers();
};
