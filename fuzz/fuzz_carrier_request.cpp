// The carrier request (CControlliUpdate): a record of the online catalogue and the
// update's time-out and report name, each of any text XML can carry, give a request that
// parses with a real XML parser (expat, built in here only) and hands back every value
// as it was, or the record is refused as unsafe, as one holding U+FFFE or U+FFFF is. Any
// bytes at all are read without a crash.
#include "FuzzFiles.h"
#include "FuzzUtf8.h"

#include "update/CCarrierExchange.h"
#include "update/CControlliUpdate.h"

#include <expat.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

const char* const HEADER = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                           "<carrier-input xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                           "xsi:schemaLocation=\"http://schemas.quorvane.example/carrier-input.xsd\">\n"
                           "   <identifier>quorvane-onfly</identifier>\n";

// Only the characters of XML (no controls but blanks, no U+FFFE or U+FFFF), never "]]>",
// and neither "|" nor a blank at either end: a catalogue field that reads back as written.
// `before` is the text that the field follows in the request.
std::string carryable(const std::string& text, bool pathPart, const std::string& before = std::string())
{
    std::string out = before;
    for (size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const size_t length = wellFormedUtf8(text, i, code);
        if (length == 0) {
            ++i;
            continue;
        }
        const bool keep = code >= 0x20 && code != 0x7F && code != '|' && code != 0xFFFE && code != 0xFFFF
                          && !(pathPart && code == '/');
        const bool closesSection = code == '>' && out.size() >= 2 && out.compare(out.size() - 2, 2, "]]") == 0;
        if (keep && !closesSection) out.append(text, i, length);
        i += length;
    }
    out.erase(0, before.size());
    // Trimmed; a ">" that the trimming brings next to the "]]" of `before` goes too.
    for (;;) {
        const size_t first = out.find_first_not_of(' ');
        if (first == std::string::npos) return std::string();
        out = out.substr(first, out.find_last_not_of(' ') - first + 1);
        const size_t section = (before + out).find("]]>");
        if (section == std::string::npos) return out;
        out.erase(section + 2 - before.size(), 1);
    }
}

std::string upper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return text;
}

std::string lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return text;
}

// What a request tells once parsed: the text of each element and the time-out attribute.
struct Parsed
{
    std::vector<std::string> open;
    std::map<std::string, std::string> text;
    std::string timeout;
    int httpElements = 0;
};

void XMLCALL startElement(void* user, const XML_Char* name, const XML_Char** attributes)
{
    auto* parsed = static_cast<Parsed*>(user);
    parsed->open.emplace_back(name);
    if (parsed->open.back() != "http") return;
    ++parsed->httpElements;
    for (size_t i = 0; attributes[i] != nullptr; i += 2) {
        if (std::string(attributes[i]) == "timeout") parsed->timeout = attributes[i + 1];
    }
}

void XMLCALL endElement(void* user, const XML_Char*)
{
    static_cast<Parsed*>(user)->open.pop_back();
}

void XMLCALL characters(void* user, const XML_Char* text, int length)
{
    auto* parsed = static_cast<Parsed*>(user);
    if (!parsed->open.empty()) parsed->text[parsed->open.back()].append(text, static_cast<size_t>(length));
}

bool parse(const std::string& document, Parsed& parsed)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) std::abort();
    XML_SetUserData(parser, &parsed);
    XML_SetElementHandler(parser, startElement, endElement);
    XML_SetCharacterDataHandler(parser, characters);
    const bool ok = XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

std::string readFile(const std::string& path)
{
    std::string text;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) std::abort();
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    std::fclose(file);
    return text;
}

// Tells what differed, with the request, and stops.
[[noreturn]] void fail(const char* what, const std::string& got, const std::string& expected,
                       const std::string& document)
{
    std::fprintf(stderr, "carrier request: %s\n  got:      [%s]\n  expected: [%s]\nrequest:\n%s\n", what, got.c_str(),
                 expected.c_str(), document.c_str());
    std::abort();
}

bool unsafeName(const std::string& name)
{
    return name.find('/') != std::string::npos || name == "." || name == "..";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    // Mostly values XML can carry, so that the values come back; else any bytes at all.
    const bool confined = input.ConsumeIntegralInRange(0, 7) != 0;
    std::string fields[6]; // year, title, address prefix, file name, time-out, report name
    for (std::string& field : fields) field = input.ConsumeRandomLengthString(confined ? 600 : 40000);
    // Now and then U+FFFE or U+FFFF, which XML forbids even in UTF-8, in the year, the address
    // or the file name: the record is then refused as unsafe.
    const int poisoned = confined ? input.ConsumeIntegralInRange(0, 11) : -1;
    if (confined) {
        for (size_t i = 0; i < 5; ++i) fields[i] = carryable(fields[i], false, i == 3 ? fields[2] : std::string());
        const int poisonedField[] = {0, 2, 3};
        if (poisoned >= 0 && poisoned < 6)
            fields[poisonedField[poisoned % 3]] += poisoned < 3 ? "\xEF\xBF\xBE" : "\xEF\xBF\xBF";
    }
    const std::string& year = fields[0];
    const std::string& prefix = fields[2];
    const std::string& name = fields[3];
    const std::string& timeout = fields[4];
    // The report lies in the fuzzing folder, under a name of any other characters.
    std::string reportName = carryable(fields[5].substr(0, 200), true);
    if (reportName.empty() || reportName == "." || reportName == "..") reportName = "report";

    const std::string work = fuzzFolder() + "/";
    static const bool made = [&] { return mkdir((work + "zk").c_str(), 0700) == 0; }();
    if (!made) std::abort();
    const std::string line = "0|" + year + "|" + fields[1] + "|" + prefix + "|" + name + "|\n";
    writeInput(work + CControlliUpdate::ONLINE_CATALOGUE, reinterpret_cast<const uint8_t*>(line.data()), line.size());

    CControlliUpdate update;
    update.workFolder = EFolder(work);
    update.timeout = timeout;
    const CResult<std::vector<CControlliUpdate::StructUpdate>> found = update.findURL();
    if (!found.ok()) std::abort();
    const std::vector<CControlliUpdate::StructUpdate>& entries = found.value();
    if (confined) {
        const bool refused =
            upper(year) == "ANNO" || unsafeName(year) || unsafeName(name) || (poisoned >= 0 && poisoned < 6);
        if (entries.size() != (refused ? 0U : 1U)) std::abort();
    }

    const EFile report(work + reportName);
    const EFile request = CCarrierExchange::requestFile(report, 1);
    for (const CControlliUpdate::StructUpdate& entry : entries) {
        writeInput(request, reinterpret_cast<const uint8_t*>(HEADER), std::string(HEADER).size());
        // A request that is not written is a record refused.
        if (!update.createCarrierRequest(request, entry.remoteUrl, entry.localFile).ok()) continue;
        Parsed parsed;
        const std::string document = readFile(request);
        const bool wellFormed = parse(document, parsed);
        unlink(request.c_str());
        if (!confined) continue;
        if (!wellFormed || parsed.httpElements != 1) fail("not well-formed", "", "", document);
        if (parsed.timeout != timeout) fail("time-out", parsed.timeout, timeout, document);
        if (parsed.text["remote-url"] != prefix + name) {
            fail("remote-url", parsed.text["remote-url"], prefix + name, document);
        }
        const std::string local = work + "tempterm/zk/" + upper(year) + "/" + lower(name);
        if (parsed.text["local-file"] != local) fail("local-file", parsed.text["local-file"], local, document);
        const std::string output = request.substr(0, request.size() - std::string(".xml").size()) + "_o.xml";
        if (parsed.text["output-file"] != output) {
            fail("output-file", parsed.text["output-file"], output, document);
        }
    }
    return 0;
}
