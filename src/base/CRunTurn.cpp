/*
 * Makes a run wait while another holds the same lock file, then keeps that lock until the object
 * is destroyed. Both constructors choose a lock path and a waiting message and pass them to
 * take(), which records the outcome in flags. An interrupted wait only sets its flag, so the
 * caller has to ask interrupted() before it writes anything.
 */
#include "CRunTurn.h"

#include "CEventLog.h"

#include "base/sys/CEntryLock.h"
#include "base/sys/CFileAccess.h"

#include <cstring>

CRunTurn::CRunTurn(const CTreeLayout& layout, const EFile& input, const CFileAccess::Presence& found)
{
    if (!found.present()) return;
    take(layout, layout.inputTurn(found.status.st_dev, found.status.st_ino),
         "Attesa del termine di un'altra esecuzione sul file '" + input + "'.\n");
}

CRunTurn::CRunTurn(const CTreeLayout& layout)
{
    take(layout, layout.updateTurn(), "Attesa del termine di un altro aggiornamento dei controlli.\n");
}

CRunTurn::~CRunTurn()
{
    // Runs even when no turn was taken; lock_ is filled in only by the TAKEN case.
    CEntryLock::endTurn(lock_, held_, heldStatus_);
}

void CRunTurn::take(const CTreeLayout& layout, const EFile& lock, const std::string& waiting)
{
    const EFolder area = layout.stagingArea();
    // No worse than a launcher that takes no turns: without one the run goes on.
    if (!CFileAccess::isFolder(area) && !CFileAccess::createFolders(area)) {
        fileLog << "Impossibile creare la cartella '" + area + "': l'esecuzione non attende le altre.\n";
        return;
    }
    bool waited = false;
    int error = 0;
    switch (CEntryLock::waitForTurn(
        lock,
        [&] {
            waited = true;
            fileLog << waiting;
        },
        held_, heldStatus_, error)) {
    case CEntryLock::Turn::TAKEN:
        lock_ = lock;
        if (waited) fileLog << "Attesa terminata, l'esecuzione prosegue.\n";
        break;
    case CEntryLock::Turn::INTERRUPTED:
        interrupted_ = true;
        fileLog << "Attesa interrotta: l'esecuzione termina senza scrivere alcun file.\n";
        break;
    case CEntryLock::Turn::UNAVAILABLE:
        fileLog << "Impossibile usare il file di turno '" + lock + "' (" + std::strerror(error)
                       + "): l'esecuzione non attende le altre.\n";
        break;
    }
    // Copied after the switch, so a wait that ended in an interruption is recorded too.
    waited_ = waited;
}
