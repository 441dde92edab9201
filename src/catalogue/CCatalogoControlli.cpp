#include "CCatalogoControlli.h"

#include "base/CEventLog.h"
#include "base/CPSFile.h"
#include "base/sys/CFileAccess.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const char* const DAMAGED_RECORD = "Presenza di record danneggiato nel file di catalogo dei Controlli Sogei!\n";

// Whether the field, upper-cased as XString::toUpper does, equals `upper`.
bool equalsUpper(std::string_view field, std::string_view upper)
{
    if (field.size() != upper.size()) return false;
    for (size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != upper[i]) return false;
    }
    return true;
}

// Whether the field, upper-cased, sorts after `text` (bytes taken as unsigned).
bool upperGreater(std::string_view field, const std::string& text)
{
    const size_t common = std::min(field.size(), text.size());
    for (size_t i = 0; i < common; ++i) {
        char c = field[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        const auto a = static_cast<unsigned char>(c);
        const auto b = static_cast<unsigned char>(text[i]);
        if (a != b) return a > b;
    }
    return field.size() > text.size();
}

// Sixteen bytes of a line, compared all at once: a compare gives 0xFF in each byte where it
// holds. g++ and clang turn these into the machine's vector instructions.
using Block = unsigned char __attribute__((vector_size(16)));
constexpr size_t BLOCK_SIZE = sizeof(Block);

Block blockAt(const unsigned char* bytes)
{
    Block block;
    std::memcpy(&block, bytes, BLOCK_SIZE);
    return block;
}

// Where a byte may begin or hold a name of another folder: a "/", a control byte or DEL,
// or a "." right after a bar or a blank (where a field "." or ".." begins).
Block suspectBytes(Block before, Block c)
{
    const Block edge = (Block)((before == '|') | (before == ' '));
    return (Block)((c == '/') | (c < 0x20) | (c == 0x7F) | ((c == '.') & edge));
}

bool suspectByte(unsigned char before, unsigned char c)
{
    return c == '/' || c < 0x20 || c == 0x7F || (c == '.' && (before == '|' || before == ' '));
}

// The sum of the sixteen byte counts (each up to 255), in two 64-bit halves.
size_t sumOf(Block counts)
{
    std::uint64_t halves[2];
    std::memcpy(halves, &counts, sizeof halves);
    constexpr std::uint64_t lowBytes = 0x00FF00FF00FF00FF;
    size_t sum = 0;
    for (std::uint64_t half : halves) {
        const std::uint64_t pairs = (half & lowBytes) + ((half >> 8) & lowBytes);
        sum += static_cast<size_t>((pairs * 0x0001000100010001) >> 48);
    }
    return sum;
}

bool anyOf(Block bytes)
{
    std::uint64_t halves[2];
    std::memcpy(halves, &bytes, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// One bit per byte of the block, set where the compare held.
std::uint32_t bitsOf(Block compared)
{
#if defined(__SSE2__)
    return static_cast<std::uint32_t>(_mm_movemask_epi8((__m128i)compared));
#else
    std::uint32_t bits = 0;
    for (size_t i = 0; i < BLOCK_SIZE; ++i) bits |= static_cast<std::uint32_t>(compared[i] & 1) << i;
    return bits;
#endif
}

// What one pass over a record finds: the number of its fields (each ends with a "|"),
// whether it may hold a field that names another folder, and where the bars of its first
// 17 bytes are (one bit per byte), which give the code and the year of most records.
struct Scan
{
    size_t bars = 0;
    bool suspect = false;
    std::uint32_t firstBars = 0;
};

// Most records name no other folder, and this one pass, sixteen bytes at a time, costs
// less than taking their fields apart.
Scan scanRecord(std::string_view record)
{
    const auto* const bytes = reinterpret_cast<const unsigned char*>(record.data());
    const size_t size = record.size();
    Scan scan;
    if (size == 0) return scan;
    scan.firstBars = bytes[0] == '|' ? 1 : 0;
    bool hit = suspectByte('|', bytes[0]);
    if (size <= BLOCK_SIZE) {
        for (size_t i = 1; i < size; ++i) {
            scan.firstBars |= static_cast<std::uint32_t>(bytes[i] == '|') << i;
            hit = hit || suspectByte(bytes[i - 1], bytes[i]);
        }
        scan.bars = static_cast<size_t>(__builtin_popcount(scan.firstBars));
        scan.suspect = hit;
        return scan;
    }
    // Each block is read with the byte before it, so the first starts at the second byte;
    // the last one ends with the line and counts only the bytes no block has counted.
    scan.bars = bytes[0] == '|' ? 1 : 0;
    scan.firstBars |= bitsOf((Block)(blockAt(bytes + 1) == '|')) << 1;
    Block hits = {};
    Block counts = {};
    size_t counted = 0; // blocks in `counts`, whose bytes hold up to 255
    size_t next = 1;
    for (; next + BLOCK_SIZE <= size; next += BLOCK_SIZE) {
        if (++counted == 256) {
            scan.bars += sumOf(counts);
            counts = Block{};
            counted = 1;
        }
        const Block c = blockAt(bytes + next);
        counts -= (Block)(c == '|');
        hits |= suspectBytes(blockAt(bytes + next - 1), c);
    }
    if (next < size) {
        if (++counted == 256) {
            scan.bars += sumOf(counts);
            counts = Block{};
        }
        const size_t last = size - BLOCK_SIZE;
        const Block lanes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        const Block fresh = (Block)(lanes >= static_cast<unsigned char>(next - last));
        const Block c = blockAt(bytes + last);
        counts -= (Block)(c == '|') & fresh;
        hits |= suspectBytes(blockAt(bytes + last - 1), c) & fresh;
    }
    scan.bars += sumOf(counts);
    scan.suspect = hit || anyOf(hits);
    return scan;
}

// The text before `bar`, from `start`, trimmed of blanks as the record reader trims a field.
std::string_view trimmedField(const char* start, const char* bar)
{
    while (start < bar && *start == ' ') ++start;
    while (bar > start && *(bar - 1) == ' ') --bar;
    return std::string_view(start, static_cast<size_t>(bar - start));
}

// Fields 0 and 1 (empty when the line has no such field): from the bars the scan found
// among the first bytes, or, for a longer code, by a walk from the start.
void takeHead(std::string_view text, std::uint32_t firstBars, std::string_view& code, std::string_view& year)
{
    const char* const begin = text.data();
    if ((firstBars & (firstBars - 1)) != 0) {
        const auto first = static_cast<size_t>(__builtin_ctz(firstBars));
        const auto second = static_cast<size_t>(__builtin_ctz(firstBars & (firstBars - 1)));
        code = trimmedField(begin, begin + first);
        year = trimmedField(begin + first + 1, begin + second);
        return;
    }
    code = std::string_view();
    year = std::string_view();
    const char* const end = begin + text.size();
    const char* bar = begin;
    while (bar < end && *bar != '|') ++bar;
    if (bar == end) return;
    code = trimmedField(begin, bar);
    const char* const start = bar + 1;
    for (bar = start; bar < end && *bar != '|';) ++bar;
    if (bar < end) year = trimmedField(start, bar);
}

bool headerYear(std::string_view yearField)
{
    return equalsUpper(yearField, "ANNO");
}

// Whether a record's year or Java version would name a folder other than its own below
// zk/, tempterm/zk/ or java/linux/.
bool namesOtherFolder(std::string_view record)
{
    return CFileAccess::isUnsafeName(CPSFile::fieldAt(record, 1))
           || CFileAccess::isUnsafeName(CPSFile::fieldAt(record, 8));
}

XString textOf(std::string_view field)
{
    return XString(field.data(), field.size());
}

} // namespace

const char* CCatalogoControlli::typeWord(ControlType type)
{
    switch (type) {
    case CONTROL_ENTRATEL: return "ENTRATEL";
    case CONTROL_GERICO: return "GERICO";
    default: return "INTERNI";
    }
}

bool CCatalogoControlli::isDamagedRecord(std::string_view line, size_t fields)
{
    const Scan scan = scanRecord(line);
    return scan.bars < fields || (scan.suspect && namesOtherFolder(line));
}

bool CCatalogoControlli::isHeader(std::string_view line)
{
    return headerYear(CPSFile::fieldAt(line, 1));
}

int CCatalogoControlli::gericoTypeOf(const std::string& controlCode)
{
    return controlCode == "GERICO" ? 1 : controlCode == "GERICOAS" ? 2 : 0;
}

XString CCatalogoControlli::cataloguePath() const
{
    return baseFolder + CATALOGUE_FILE;
}

void CCatalogoControlli::reset()
{
    dgnClass.clear();
    wriClass.clear();
    javaVersion.clear();
    wriArguments.clear();
    jClassList.clear();
    anno.clear();
    tempFiles.clear();
    moduleTitle.clear();
    withDCM = false;
    localClasses = false;
    gericoType = 0;
}

CCatalogoControlli::Walk CCatalogoControlli::visitRecords(size_t fields, const RecordVisitor& visit) const
{
    Walk walk;
    CPSFile file;
    if (!file.Open(cataloguePath())) {
        walk.end = Walk::NOT_OPENED;
        walk.error = errno;
        return walk;
    }
    // Lines are looked at in the file's buffer, and fields copied only by the reader that
    // keeps them: catalogues can be long.
    char spill[CPSFile::LINE_SIZE];
    CatalogueLine line;
    for (;;) {
        if (!file.readPipedLine(spill, &line.text)) {
            walk.end = file.stream.bad() ? Walk::READ_ERROR : file.stream.eof() ? Walk::READ : Walk::LINE_TOO_LONG;
            break;
        }
        ++line.number;
        const Scan scan = scanRecord(line.text);
        line.fieldCount = scan.bars;
        if (scan.bars < fields || (scan.suspect && namesOtherFolder(line.text))) {
            line.kind = CatalogueLine::DAMAGED;
            line.code = std::string_view();
            line.year = std::string_view();
        } else {
            takeHead(line.text, scan.firstBars, line.code, line.year);
            line.kind = headerYear(line.year) ? CatalogueLine::HEADER : CatalogueLine::RECORD;
        }
        if (!visit(line)) {
            walk.end = Walk::STOPPED;
            break;
        }
    }
    file.Close();
    return walk;
}

XString CCatalogoControlli::findMaxYear(ControlType type, XString controlCode, XString year, bool* unreadable)
{
    XString result;
    if (unreadable != nullptr) *unreadable = false;
    controlCode.toUpper();
    const bool anyRecord = controlCode.empty() && year.empty();
    const char* const word = typeWord(type);
    const Walk walk = visitRecords(YEAR_SCAN_FIELDS, [&](const CatalogueLine& line) {
        if (line.kind == CatalogueLine::DAMAGED) fileLog << DAMAGED_RECORD;
        if (line.kind != CatalogueLine::RECORD) return true;
        const bool qualifies = anyRecord || (equalsUpper(line.code, controlCode) && equalsUpper(line.field(7), word));
        // The reader has trimmed the field already.
        if (qualifies && upperGreater(line.year, result)) {
            result.assign(line.year.data(), line.year.size());
            result.toUpper();
        }
        return true;
    });
    if (walk.end == Walk::NOT_OPENED || walk.end == Walk::READ_ERROR) {
        // After a failed read the records that follow were never seen: the year is not known.
        if (unreadable != nullptr) *unreadable = walk.end == Walk::READ_ERROR || walk.error != ENOENT;
        fileLog << "Impossibile accedere al file '" + cataloguePath() + "'!\n";
    }
    return result;
}

bool CCatalogoControlli::findControlli(ControlType type, XString controlCode, XString year)
{
    reset();
    controlType = type;
    controlCode.toUpper();
    if (year < "2010" && controlCode != "GERICO" && controlCode != "GERICOAS") {
        year = findMaxYear(type, controlCode, year);
    }
    if (year.empty()) {
        fileLog << "Non esiste l'anno corretto per il controllo " + controlCode + "!\n";
        return false;
    }
    bool found = false;
    const char* const word = typeWord(type);
    std::vector<std::string_view> fields;
    // A header is one more record to the lookup: no caller asks for its year.
    const Walk walk = visitRecords(LOOKUP_FIELDS, [&](const CatalogueLine& line) {
        if (line.kind == CatalogueLine::DAMAGED) {
            fileLog << DAMAGED_RECORD;
            return true;
        }
        // Most records differ in their code: only the others are taken apart.
        if (!equalsUpper(line.code, controlCode) || line.year != year) return true;
        line.split(&fields);
        if (!equalsUpper(fields[7], word)) return true;
        takeRecord(fields, type, controlCode, year);
        found = true;
        return false;
    });
    if (walk.end == Walk::NOT_OPENED) {
        fileLog << "Impossibile accedere al file '" + cataloguePath() + "'!\n";
        anno = year;
        return false;
    }
    if (!found) fileLog << "Impossibile trovare un controllo adatto!\n";
    anno = year;
    return found;
}

void CCatalogoControlli::takeRecord(const std::vector<std::string_view>& fields, ControlType type,
                                    const XString& controlCode, const XString& year)
{
    controlType = type;
    javaVersion = textOf(fields[8]);
    wriArguments = textOf(fields[6]);
    dgnClass = textOf(fields[3]);
    wriClass = textOf(fields[4]);
    tempFiles = textOf(fields[10]);
    moduleTitle = textOf(fields[2]);
    moduleTitle.trim();
    gericoType = gericoTypeOf(controlCode);
    withDCM = equalsUpper(fields[9], "X");
    const XString classPath = textOf(fields[5]);
    if (type == CONTROL_ENTRATEL || type == CONTROL_GERICO) {
        localClasses = classPath.find(VOB_PLACEHOLDER) != std::string::npos;
        jClassList = classPath.replace(VOB_PLACEHOLDER, baseFolder + "zk/" + year + "/");
    } else {
        jClassList = classPath.replace(VOB_PLACEHOLDER, "");
    }
}

XString CCatalogoControlli::getJClassList() const
{
    // Internal controls run one folder below the staging folder that holds their JARs.
    if (controlType == CONTROL_INTERNI && gericoType == 0) return "../" + jClassList.replace(";", ";../");
    return jClassList;
}

void CCatalogoControlli::extractList(XString list, std::vector<XString>* out) const
{
    out->clear();
    size_t start = 0;
    for (;;) {
        const size_t semicolon = list.find(';', start);
        const XString piece(list.substr(start, semicolon == std::string::npos ? std::string::npos : semicolon - start));
        if (!piece.empty() && piece != "." && piece != "..") out->push_back(piece);
        if (semicolon == std::string::npos) break;
        start = semicolon + 1;
    }
}

bool CCatalogoControlli::isDamagedValue(const std::string& name)
{
    if (name.empty()) return false;
    if (name[0] == '/' || name.find('\0') != std::string::npos) return true;
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find('/', start);
        if (name.compare(start, slash == std::string::npos ? std::string::npos : slash - start, "..") == 0) return true;
        if (slash == std::string::npos) return false;
        start = slash + 1;
    }
}
