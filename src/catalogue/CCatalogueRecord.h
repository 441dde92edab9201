#pragma once

#include "base/XString.h"

#include <vector>

// One record of the catalogue as a lookup gives it (CCatalogoControlli::findControlli): the
// module that a run of its code, year and type runs, read by the engines and by --check. Only
// the catalogue makes one, and once made it does not change.
class CCatalogueRecord
{
public:
    enum ControlType { CONTROL_INTERNI = 0, CONTROL_ENTRATEL = 1, CONTROL_GERICO = 2 };

    // The control code as it was looked up (upper-cased), the year that the lookup used (the
    // latest one for a year before 2010) and the type it asked for.
    const XString& code() const { return code_; }
    const XString& anno() const { return anno_; }
    ControlType controlType() const { return controlType_; }
    // Field 2, trimmed: the module's name in the messages.
    const XString& moduleTitle() const { return moduleTitle_; }
    // Fields 3, 4, 6 and 8 as the reader gives them: the DGN and WRI classes (the two class
    // words of a Gerico command), the WRI command's arguments, the Java version.
    const XString& dgnClass() const { return dgnClass_; }
    const XString& wriClass() const { return wriClass_; }
    const XString& wriArguments() const { return wriArguments_; }
    const XString& javaVersion() const { return javaVersion_; }
    // Field 5 with its placeholder resolved: for ENTRATEL and GERICO the year's master folder,
    // for INTERNI nothing, which leaves names relative to the folder that holds the JARs.
    // Where Java takes them from is the engine's to know.
    const XString& jClassList() const { return jClassList_; }
    // Its entries as Java takes them: split on ";" and ":" (CCatalogoControlli::classPathEntries).
    std::vector<XString> classPathEntries() const;
    // Field 9 is "X" in either case: the DGN command also writes a DCM file.
    bool withDCM() const { return withDCM_; }
    // Field 5 held the placeholder, for an ENTRATEL or GERICO type.
    bool localClasses() const { return localClasses_; }
    // The Gerico installation that the code names (CCatalogoControlli::gericoTypeOf).
    int gericoType() const { return gericoType_; }

    // Field 10 as it stands, and its entries in its order, each already judged: a `damaged`
    // name (CCatalogoControlli::isDamagedValue) is never to be removed.
    const XString& tempFiles() const { return tempFiles_; }
    struct TemporaryFile
    {
        XString name;
        bool damaged = false;
    };
    std::vector<TemporaryFile> temporaryFiles() const;

private:
    friend class CCatalogoControlli;
    CCatalogueRecord() = default;

    XString code_;
    XString anno_;
    ControlType controlType_ = CONTROL_INTERNI;
    XString moduleTitle_;
    XString dgnClass_;
    XString wriClass_;
    XString wriArguments_;
    XString javaVersion_;
    XString jClassList_;
    XString tempFiles_;
    bool withDCM_ = false;
    bool localClasses_ = false;
    int gericoType_ = 0;
};
