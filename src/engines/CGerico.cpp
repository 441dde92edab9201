#include "CGerico.h"

#include "base/CEventLog.h"
#include "base/CFailure.h"

CGerico::CGerico(IntegrationType integration, GericoType type, const std::string& base, const XString& year)
{
    fileLog << "Avvio creazione oggetto Gerico.\n";
    if (integration != INTEGRATION_LOCAL) {
        throw CFailure("ATTENZIONE\nE' stato tentato l'utilizzo di Gerico in Modalita' PC Windows in ambiente "
                       "LINUX!");
    }
    const EFolder candidate(base + "gerico" + "/" + year + (type == GERICO_AS ? "as" : "") + "/");
    fileLog << "Individuato percorso di Gerico in '" + candidate + "'.\n";
    if (!candidate.exists()) {
        throw CFailure("ATTENZIONE\nLa cartella di Gerico '" + candidate + "' non \xC3\xA8 presente!");
    }
    assign(candidate);
}
