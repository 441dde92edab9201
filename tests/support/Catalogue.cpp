/*
 * Builds catalogue text for the tests: each record becomes one line of fields closed by bars, and
 * catalogue() joins such lines under the shared header.
 */
#include "Catalogue.h"

namespace qtest {

std::string SogeiRecord::line() const
{
    std::string text;
    // This order must match CATALOGUE_HEADER. An empty field still writes its bar, so the later
    // columns keep their places; a bar inside a value would shift them.
    for (const std::string* field :
         {&code_, &year_, &title_, &dgn_, &wri_, &classPath_, &args_, &type_, &java_, &dcm_, &temp_}) {
        text += *field + "|";
    }
    return text + "\n";
}

SogeiRecord bigRecord()
{
    return SogeiRecord().code("BIG").title("Modulo grande").classPath("big.jar;ctrl.jar;ctrllib.jar");
}

SogeiRecord dcmRecord()
{
    return SogeiRecord().code("DCM").title("Modello con DCM").dcm("X");
}

std::string gericoRecord(const std::string& year)
{
    // Written by hand, so the empty ARGS, DCM and TEMP need their bars to reach eleven columns.
    return "GERICO|" + year + "|Gerico " + year
           + "|it.sose.test.GericoMain|it.sose.Second|lib/gerico.jar||INTERNI|17|||\n";
}

std::string catalogue(std::initializer_list<std::string> records)
{
    std::string text = CATALOGUE_HEADER;
    // Records are appended as they are, so each must bring its own line end.
    for (const std::string& record : records) text += record;
    return text;
}

std::string everyModeCatalogue()
{
    return catalogue({SogeiRecord().dcm("X").temp("dgn.tmp"), gericoRecord(), bigRecord(),
                      SogeiRecord().code("SUB").title("Sottocartella").classPath("ctrl.jar;ctrllib.jar;sub/x.jar")});
}

std::string catalogue770()
{
    return catalogue(
        {SogeiRecord().classPath("%vob%\\ctrl.jar;%vob%\\ctrllib.jar").args("-mode full").dcm("X").temp("dgn.tmp"),
         SogeiRecord().code("770").title("Modello 770").temp("x.tel"), gericoRecord()});
}

std::string controlAndGericoCatalogue()
{
    return catalogue({SogeiRecord().temp("dgn.tmp"), bigRecord(), gericoRecord()});
}

} // namespace qtest
