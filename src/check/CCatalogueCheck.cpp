/*
 * Checks the catalogue in two stages. One walk passes its lines to takeLine, which reports damaged
 * and repeated ones and gathers in a Reading the first record of each key, the latest year and the
 * years with Sogei controls. Once the walk is over, checkCatalogue reports the totals, then the
 * latest year's folder, then the gathered records, and last the staging folders of the gathered
 * years. Results go to the shared context as findings, and an interruption between two records or
 * two years ends the work with the findings made so far.
 */
#include "CCatalogueCheck.h"

#include "CLineCheck.h"

#include "base/sys/CInterruption.h"
#include "engines/CGericoEngine.h"
#include "engines/CSogeiEngine.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

using enum CFindings::Verdict;

namespace {

// Field 8 is upper-cased before it is compared with these words, so its case in the catalogue does
// not matter.
const std::string INTERNI = CCatalogoControlli::typeWord(CCatalogoControlli::CONTROL_INTERNI);
const std::string ENTRATEL = CCatalogoControlli::typeWord(CCatalogoControlli::CONTROL_ENTRATEL);
const std::string GERICO = CCatalogoControlli::typeWord(CCatalogoControlli::CONTROL_GERICO);
const char* const NEEDED = "every control and Gerico run needs it";
// The records' lines are kept in blocks of this size.
const size_t RECORD_BLOCK = size_t{1} << 20;

} // namespace

void CCatalogueCheck::checkCatalogue(bool temptermBlocked)
{
    const std::string path = context_.layout().catalogue();
    if (!CLineCheck::isAFile(context_, "catalogue", path, NEEDED)) return;
    Reading reading;
    const CCatalogoControlli catalogue(context_.workPath());
    const CCatalogoControlli::Walk walk = catalogue.visitRecords(
        CCatalogoControlli::YEAR_SCAN_FIELDS,
        [&](const CCatalogoControlli::CatalogueLine& line) { return takeLine(line, path, reading); });
    using Failure = CCatalogoControlli::WalkFailure;
    if (!walk.ok()) {
        const Failure& failed = walk.failure();
        switch (failed.kind) {
        case Failure::REFUSED:
            // No run reads it, and neither does the check.
            context_.refused("catalogue", failed.refused);
            return;
        case Failure::NOT_OPENED: CLineCheck::notOpened(context_, "catalogue", path, NEEDED, failed.error); return;
        // The lines before the failed read are checked.
        case Failure::READ_ERROR: CLineCheck::cutAt(context_, "catalogue", path, reading.lines + 1); break;
        }
    } else if (walk.value() == CCatalogoControlli::WalkEnd::STOPPED) {
        // Only a catalogue in UTF-16 stops the walk: no record reads as written.
        return;
    }
    // The views handed to recordOf point into these texts, so the blocks must stay unchanged until
    // the last record is checked.
    const std::vector<Reading::Line> records = std::move(reading.records);
    const std::vector<std::string> texts = std::move(reading.texts);
    // The keys serve only to find repeats during the walk, so they are released before the records
    // are checked.
    reading.firstOfKey.clear();
    const std::string counts =
        CCheckContext::counted(records.size(), "record", "records")
        + (reading.damaged > 0 ? ", " + CCheckContext::counted(reading.damaged, "damaged line", "damaged lines") : "");
    // The runs on Linux look up INTERNI records only.
    if (!reading.anyInterni) {
        context_.add(FAIL, "catalogue", path,
                     counts + ", none of type " + INTERNI
                         + ": every control and Gerico run fails (Modulo di Controllo Integrato non disponibile); "
                           "install the catalogue of the modules");
    } else {
        context_.add(OK, "catalogue", path, counts);
    }
    // The years whose Sogei controls stage JARs from the year's master folder.
    const std::set<std::string>& years = reading.controlledYears;
    const std::string greatest = reading.latest.year();
    checkLatestYear(greatest, years.count(greatest) > 0, path);
    for (const Reading::Line& record : records) {
        if (CInterruption::interrupted()) return;
        // The view cuts the line out of its block without copying it, and the one fields vector is
        // refilled for each record.
        checkRecord(recordOf(record.number, std::string_view(texts[record.block]).substr(record.at, record.length),
                             reading.fields));
    }
    // The set gives each year once, in ascending order, however many controls share its staging
    // folder.
    for (const std::string& year : years) {
        if (CInterruption::interrupted()) return;
        staging_.checkStagingFolder(year, temptermBlocked);
    }
}

bool CCatalogueCheck::takeLine(const CCatalogoControlli::CatalogueLine& line, const std::string& path, Reading& reading)
{
    // Set before any return, so that a read error can be placed after the last line seen.
    reading.lines = line.number;
    if (line.number == 1 && !CLineCheck::readsAsWritten(context_, "catalogue", path, NEEDED, line.text)) return false;
    // The walk takes the lines as the latest year does; the lookup needs one field more.
    const bool noYear = line.kind == CCatalogoControlli::CatalogueLine::DAMAGED;
    const bool header = line.kind == CCatalogoControlli::CatalogueLine::HEADER;
    // A line can be long enough to give a year and still one field short for a lookup. It is then
    // reported as damaged, yet its year counts.
    const bool noLookup = noYear || line.fieldCount < CCatalogoControlli::LOOKUP_FIELDS;
    // Returns before latest.take, so a line that is too long gives no year either.
    if (line.tooLong) {
        ++reading.damaged;
        CLineCheck::tooLong(context_, "catalogue", path, line.number, "no lookup finds it");
        return true;
    }
    if (line.noClass) {
        ++reading.damaged;
        context_.add(FAIL, "catalogue line " + std::to_string(line.number), path,
                     "damaged (a main-class field, 3 or 4, is no Java class name: only letters, digits, _, $ and "
                     "dots): no lookup and no latest year takes it, its module never runs; correct the record");
    } else if (noYear || (noLookup && !header)) {
        ++reading.damaged;
        // A line that has a year gets here only for want of fields, so the second message is left
        // for lines with enough fields but an unusable year or Java version. A header short of
        // fields is not reported at all.
        const bool few =
            line.fieldCount < (noYear ? CCatalogoControlli::YEAR_SCAN_FIELDS : CCatalogoControlli::LOOKUP_FIELDS);
        context_.add(
            WARN, "catalogue line " + std::to_string(line.number), path,
            few ? "damaged ("
                      + (line.text.empty() ? "empty" : CCheckContext::counted(line.fieldCount, "field", "fields"))
                      + ", a record has " + std::to_string(CCatalogoControlli::LOOKUP_FIELDS)
                      + "): " + (noYear ? "" : "its year counts for the latest year, ")
                      + "no lookup finds it; end every field with |"
                : "damaged (its year or Java version names another folder: a \"/\", a control byte, "
                  "\".\" or \"..\"): no lookup and no latest year takes it; correct the record");
    }
    // The restore's year, by the catalogue's own rule.
    reading.latest.take(line);
    // From here on the line is a record that a lookup can take; headers and damaged lines have
    // done their part.
    if (noYear || header || noLookup) return true;
    std::vector<std::string_view>& fields = reading.fields;
    line.split(&fields);
    const std::string code(fields[0]);
    const std::string year(fields[1]);
    const std::string type = CCheckContext::upper(std::string(fields[7]));
    // Code and type are upper-cased but the year is kept as written: "ab1", "2023" and "interni"
    // give "AB1|2023|INTERNI", the same key as a line that has them in capitals.
    const std::string key = CCheckContext::upper(code) + "|" + year + "|" + type;
    const auto [first, inserted] = reading.firstOfKey.emplace(key, line.number);
    if (!inserted) {
        context_.add(WARN, CCheckedRecord::nameOf(line.number, code, year), path,
                     "the same code, year and type as line " + std::to_string(first->second)
                         + ": the lookup always takes that one; remove this line");
        return true;
    }
    reading.anyInterni = reading.anyInterni || type == INTERNI;
    // Gerico codes are left out because their runs do not load JARs from the year's staging
    // folder.
    if (type == INTERNI && !CCatalogoControlli::runsGerico(code)) reading.controlledYears.insert(year);
    std::vector<std::string>& texts = reading.texts;
    // A new block is opened when the line would not fit the capacity, so appending never
    // reallocates a block. With a capacity of 1048576 and 1048500 bytes used, a line of 100 bytes
    // starts the next one; a line longer than RECORD_BLOCK gets a block of its own size.
    if (texts.empty() || texts.back().size() + line.text.size() > texts.back().capacity()) {
        texts.emplace_back().reserve(std::max(RECORD_BLOCK, line.text.size()));
    }
    // The offset is the block's size before the text is appended, so this must come before the
    // append below.
    reading.records.push_back(Reading::Line{static_cast<uint32_t>(line.number), static_cast<uint32_t>(texts.size() - 1),
                                            static_cast<uint32_t>(texts.back().size()),
                                            static_cast<uint32_t>(line.text.size())});
    texts.back() += line.text;
    return true;
}

CCheckedRecord CCatalogueCheck::recordOf(size_t number, std::string_view text,
                                         std::vector<std::string_view>& fields) const
{
    CPSFile::splitFields(text, &fields);
    const std::string code(fields[0]);
    const std::string year(fields[1]);
    // The module is built as INTERNI whatever field 8 says, while the type member keeps the real
    // word. checkRecord turns the other types away before it reads the module.
    return CCheckedRecord{number, code, year, CCheckContext::upper(std::string(fields[7])),
                          CCatalogoControlli(context_.workPath())
                              .recordOf(fields, CCatalogoControlli::CONTROL_INTERNI, CCheckContext::upper(code), year)};
}

void CCatalogueCheck::checkLatestYear(const std::string& greatest, bool controlled, const std::string& path)
{
    const EFolder latest = context_.layout().masterFolder(greatest);
    if (greatest.empty()) {
        context_.add(WARN, "latest year", path, "no year is listed: the restore has nothing to restore");
    } else if (!latest.exists()) {
        // An empty kind means a regular file stands where the folder should be. A folder that
        // fails exists() yet is seen as one is reported as impossible to list.
        const std::string found = CCheckContext::kindOf(latest);
        context_.add(FAIL, "latest year", latest,
                     greatest + " is the year the restore uses, and its folder is "
                         + (found.empty()         ? "a file"
                            : found == "a folder" ? "a folder that cannot be listed"
                                                  : found)
                         + context_.linkNote(latest) + ": the restore copies nothing back"
                         + (controlled ? " and the controls of " + greatest + " find no JARs" : "")
                         + "; install its modules there");
    } else {
        context_.add(OK, "latest year", latest, greatest + ", the year the restore uses");
    }
}

// Other types end with a single warning, since no run on Linux can use them; only an INTERNI
// record has its Java, paths and files checked.
void CCatalogueCheck::checkRecord(const CCheckedRecord& record)
{
    const std::string check = record.name();
    const std::string catalogue = context_.layout().catalogue();
    if (record.type == ENTRATEL) {
        context_.add(WARN, check, catalogue,
                     "an Entratel record: no Entratel installation can be found on Linux, --ENTRATEL always fails");
        return;
    }
    if (record.type == GERICO) {
        context_.add(WARN, check, catalogue, "for Gerico on a Windows PC (--GERICOEXT), which is refused on Linux");
        return;
    }
    if (record.type != INTERNI) {
        context_.add(WARN, check, catalogue,
                     "type '" + record.type + "' is none of " + INTERNI + ", " + ENTRATEL + ", " + GERICO
                         + ": no run finds it");
        return;
    }
    const bool gerico = record.gerico();
    bool problems = !runtimes_.checkJava(record.module.javaVersion()).ok();
    if (CInterruption::interrupted()) return;
    // Counted after the Java check, whose outcome is held in `problems` alone; both are joined
    // below to decide on the OK.
    const size_t before = context_.findings().size();
    // The year names the folders the runs work in, and the class-path entries the JARs Java
    // opens: the runtime must be able to decode them.
    runtimes_.checkPathValue(check, record.year);
    std::vector<XString> entries;
    CCatalogoControlli::extractList(
        gerico ? CGericoEngine::classPathOf(record.module) : CSogeiEngine::classPathOf(record.module), &entries);
    for (const XString& entry : entries) runtimes_.checkPathValue(check, entry);
    if (gerico) {
        gerico_.checkGericoFolder(record, check);
    } else {
        staging_.checkSogeiJars(record, check);
    }
    problems = problems || context_.findings().problemsSince(before);
    // The OK is added only when neither the runtime nor the later checks of this record found a
    // problem.
    if (!problems) {
        context_.add(OK, check, "",
                     std::string(gerico ? "Gerico" : "Sogei control") + ", " + record.module.moduleTitle() + ", Java "
                         + record.module.javaVersion());
    }
}
