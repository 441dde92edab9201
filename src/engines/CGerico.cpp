/*
 * Turns a catalogue number and a reference year into a Gerico folder: typeOf picks the type,
 * installationFolder derives the path, and the constructor adopts it only once the folder is found
 * to exist.
 */
#include "CGerico.h"

#include "base/CEventLog.h"
#include "base/CFailure.h"
#include "base/CTreeLayout.h"

CGerico::CGerico(IntegrationType integration, GericoType type, const std::string& base, const XString& year)
{
    fileLog << "Avvio creazione oggetto Gerico.\n";
    if (integration != INTEGRATION_LOCAL) {
        throw CFailure("ATTENZIONE\nE' stato tentato l'utilizzo di Gerico in Modalita' PC Windows in ambiente "
                       "LINUX!");
    }
    const EFolder candidate = installationFolder(type, base, year);
    fileLog << "Individuato percorso di Gerico in '" + candidate + "'.\n";
    if (!candidate.exists()) {
        throw CFailure("ATTENZIONE\nLa cartella di Gerico '" + candidate + "' non \xC3\xA8 presente!");
    }
    assign(candidate);
}

EFolder CGerico::installationFolder(GericoType type, const std::string& base, const XString& year)
{
    // Only GERICO_AS passes true; GERICO_NONE shares the folder of GERICO_STANDARD, so a catalogue
    // number such as 7, which typeOf maps to GERICO_NONE, is not refused here.
    return CTreeLayout(EFolder(base)).gericoFolder(year, type == GERICO_AS);
}

CGerico::GericoType CGerico::typeOf(int catalogueType)
{
    switch (catalogueType) {
    case 1: return GERICO_STANDARD;
    case 2: return GERICO_AS;
    default: return GERICO_NONE;
    }
}
