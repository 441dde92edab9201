#include "CGerico.h"

#include "base/CEventLog.h"

CGerico::CGerico(IntegrationType integration, GericoType type, const std::string& base, const XString& year)
{
    fileLog << "Avvio creazione oggetto Gerico.\n";
    if (integration != INTEGRATION_LOCAL) {
        throw std::string("ATTENZIONE\nE' stato tentato l'utilizzo di Gerico in Modalita' PC Windows in ambiente "
                          "LINUX!");
    }
    const EFolder candidate(base + "gerico" + "/" + year + (type == GERICO_AS ? "as" : "") + "/");
    fileLog << "Individuato percorso di Gerico in '" + candidate + "'.\n";
    if (!candidate.exists()) {
        throw std::string("ATTENZIONE\nLa cartella di Gerico '" + candidate + "' non \xC3\xA8 presente!");
    }
    assign(candidate);
}
