#pragma once

// The catalogue of the control modules as the tests write it: its header and the records
// of the fixture control module (tests/fixtures/control) and Gerico engine
// (tests/fixtures/gerico), each field named, so that a test spells only what it changes.

#include <initializer_list>
#include <string>
#include <utility>

namespace qtest {

// The header line, with its line end.
inline constexpr const char* CATALOGUE_HEADER = "CODICE|ANNO|TITOLO|DGN|WRI|CLASSPATH|ARGS|TIPO|JAVA|DCM|TEMP|\n";

// A record of a control module, with its fields in the catalogue's order; by default the
// fixture module of 2011 on the Java "17", without a DCM file or temporary files. A test
// names the fields it changes: SogeiRecord().code("BIG").classPath("big.jar;ctrl.jar").
class SogeiRecord
{
public:
    SogeiRecord& code(std::string value)
    {
        code_ = std::move(value);
        return *this;
    }
    SogeiRecord& year(std::string value)
    {
        year_ = std::move(value);
        return *this;
    }
    SogeiRecord& title(std::string value)
    {
        title_ = std::move(value);
        return *this;
    }
    SogeiRecord& dgn(std::string value)
    {
        dgn_ = std::move(value);
        return *this;
    }
    SogeiRecord& wri(std::string value)
    {
        wri_ = std::move(value);
        return *this;
    }
    SogeiRecord& classPath(std::string value)
    {
        classPath_ = std::move(value);
        return *this;
    }
    SogeiRecord& args(std::string value)
    {
        args_ = std::move(value);
        return *this;
    }
    SogeiRecord& type(std::string value)
    {
        type_ = std::move(value);
        return *this;
    }
    SogeiRecord& java(std::string value)
    {
        java_ = std::move(value);
        return *this;
    }
    SogeiRecord& dcm(std::string value)
    {
        dcm_ = std::move(value);
        return *this;
    }
    SogeiRecord& temp(std::string value)
    {
        temp_ = std::move(value);
        return *this;
    }

    // The record's line, with its line end.
    std::string line() const;
    operator std::string() const { return line(); }

private:
    std::string code_ = "730";
    std::string year_ = "2011";
    std::string title_ = "Modello 730";
    std::string dgn_ = "it.sogei.test.Dgn";
    std::string wri_ = "it.sogei.test.Wri";
    std::string classPath_ = "ctrl.jar;ctrllib.jar";
    std::string args_;
    std::string type_ = "INTERNI";
    std::string java_ = "17";
    std::string dcm_;
    std::string temp_;
};

// The fixture module of 2011 that a larger JAR comes first in, and the one with a DCM file.
SogeiRecord bigRecord();
SogeiRecord dcmRecord();
// The record of the fixture Gerico engine of `year` (gerico/{year}/lib/gerico.jar).
std::string gericoRecord(const std::string& year = "2011");

// A catalogue: the header, then the records.
std::string catalogue(std::initializer_list<std::string> records);

// The catalogues that the run tests of several subjects share. Every mode's: the fixture
// module with a DCM file and a temporary file, Gerico, the larger module, and a module whose
// class path holds a JAR in a subfolder ("SUB").
std::string everyModeCatalogue();
// The module with arguments, a DCM file, a temporary file and the "%vob%\" placeholder; the
// 770 module, whose temporary file is named like an input ("x.tel"); and Gerico.
std::string catalogue770();
// The fixture module with a temporary file, the larger module and Gerico.
std::string controlAndGericoCatalogue();

} // namespace qtest
