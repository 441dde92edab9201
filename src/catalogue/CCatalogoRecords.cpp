#include "CCatalogoControlli.h"

#include "base/CPSFile.h"
#include "base/sys/CFileAccess.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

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

// Whether a record's year or Java version would name a folder other than its own below
// zk/, tempterm/zk/ or java/linux/.
bool namesOtherFolder(std::string_view record)
{
    return CFileAccess::isUnsafeName(CPSFile::fieldAt(record, 1))
           || CFileAccess::isUnsafeName(CPSFile::fieldAt(record, 8));
}

// Whether the fields that name a main class (3 and 4 of a Sogei record, 3 of a Gerico one,
// whose field 4 is its program's first argument) each hold one Java class name: letters,
// digits, "_", "$" and dots (bytes from 0x80 are letters of the host's code page), never a
// "-" that Java would take for an option, nor a blank that would make two words. An empty
// field names no class and stays as it is.
bool namesNoClass(std::string_view record, std::string_view code)
{
    const size_t last = CCatalogoControlli::runsGerico(code) ? 3 : 4;
    for (size_t index = 3; index <= last; ++index) {
        if (!CCatalogoControlli::isClassName(CPSFile::fieldAt(record, index))) return true;
    }
    return false;
}

} // namespace

bool CCatalogoControlli::isClassName(std::string_view field)
{
    for (const char c : field) {
        const auto byte = static_cast<unsigned char>(c);
        const bool letter = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte >= 0x80;
        if (!letter && !(byte >= '0' && byte <= '9') && c != '_' && c != '$' && c != '.') return false;
    }
    return true;
}

bool CCatalogoControlli::isDamagedRecord(std::string_view line, size_t fields)
{
    const Scan scan = scanRecord(line);
    if (scan.bars < fields || (scan.suspect && namesOtherFolder(line))) return true;
    if (equalsUpper(CPSFile::fieldAt(line, 1), "ANNO")) return false;
    return namesNoClass(line, CPSFile::fieldAt(line, 0));
}

bool CCatalogoControlli::isHeader(std::string_view line)
{
    return equalsUpper(CPSFile::fieldAt(line, 1), "ANNO");
}

CCatalogoControlli::Walk CCatalogoControlli::visitRecords(size_t fields, const RecordVisitor& visit) const
{
    // What the catalogue says becomes a command line: only what trusted writers could have
    // written is read, judged on the descriptor it is then read from. One that is no regular
    // file is judged by its path, and a link opened by its path too (its file is what is read);
    // an open that failed otherwise is the open of the catalogue.
    CFileAccess::Presence found;
    int openError = 0;
    Fd descriptor = CFileAccess::openEntryForReading(cataloguePath(), found, openError);
    CWriteAccess::Verdict judged = descriptor ? CWriteAccess::judge(cataloguePath(), baseFolder_, found.status)
                                              : CWriteAccess::judge(cataloguePath(), baseFolder_);
    if (!judged.ok()) return WalkFailure{WalkFailure::REFUSED, 0, std::move(judged)};
    CPSFile file;
    const CResult<void> opened = descriptor ? file.Adopt(std::move(descriptor), std::ios_base::in)
                                 : openError != 0 && openError != ELOOP ? CResult<void>::failed(openError)
                                                                        : file.Open(cataloguePath());
    if (!opened.ok()) {
        return WalkFailure{WalkFailure::NOT_OPENED, opened.failure().error, {}};
    }
    // Lines are looked at in the file's buffer, and fields copied only by the reader that
    // keeps them: catalogues can be long.
    CatalogueLine line;
    for (;;) {
        const CLineRead read = file.readPipedLine();
        if (read.isEnd()) break;
        if (read.isStop() && !read.isTooLong()) {
            const int error = read.error();
            file.Close();
            return WalkFailure{WalkFailure::READ_ERROR, error, {}};
        }
        ++line.number;
        line.text = read.text();
        line.tooLong = read.isTooLong();
        line.noClass = false;
        const Scan scan = scanRecord(line.text);
        line.fieldCount = scan.bars;
        if (line.tooLong || scan.bars < fields || (scan.suspect && namesOtherFolder(line.text))) {
            line.kind = CatalogueLine::DAMAGED;
            line.code = std::string_view();
            line.year = std::string_view();
        } else {
            takeHead(line.text, scan.firstBars, line.code, line.year);
            line.kind = equalsUpper(line.year, "ANNO") ? CatalogueLine::HEADER : CatalogueLine::RECORD;
            if (line.kind == CatalogueLine::RECORD && scan.bars >= YEAR_SCAN_FIELDS
                && namesNoClass(line.text, line.code)) {
                line.kind = CatalogueLine::DAMAGED;
                line.noClass = true;
                line.code = std::string_view();
                line.year = std::string_view();
            }
        }
        if (!visit(line)) {
            file.Close();
            return WalkEnd::STOPPED;
        }
    }
    file.Close();
    return WalkEnd::READ;
}
