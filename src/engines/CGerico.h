#pragma once

#include "base/EFolder.h"
#include "base/XString.h"

#include <string>

// The Gerico installation folder of one reference year (CTreeLayout::gericoFolder)
// below the working path. The constructor throws a CFailure with the message text
// when the installation cannot be used.
class CGerico : public EFolder
{
public:
    enum IntegrationType { INTEGRATION_LOCAL = 0, INTEGRATION_EXTERNAL = 1 };
    enum GericoType { GERICO_NONE = 0, GERICO_STANDARD = 1, GERICO_AS = 2 };

    CGerico(IntegrationType integration, GericoType type, const std::string& base, const XString& year);
    ~CGerico() override = default;

    // The installation folder that the constructor looks for, and the type of the
    // catalogue's Gerico number (0, 1 or 2).
    static EFolder installationFolder(GericoType type, const std::string& base, const XString& year);
    static GericoType typeOf(int catalogueType);
};
