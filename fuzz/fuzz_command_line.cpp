// The command line (CCommandLine) and the names made from outside text (CFileCopy's
// temporary copies, Gerico's outcome number, the engines' output names), each against a
// reference written plainly from its rule; the outcome number is two digits or empty.
#include "base/sys/CFileCopy.h"
#include "engines/CEngineOutput.h"
#include "engines/CGericoEngine.h"
#include "launcher/CCommandLine.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace {

char asciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The argument read as a keyword: blanks around it do not count, nor the case of ASCII letters.
bool isWord(const std::string& argument, const std::string& word)
{
    size_t first = 0;
    size_t last = argument.size();
    while (first < last && argument[first] == ' ') ++first;
    while (last > first && argument[last - 1] == ' ') --last;
    if (last - first != word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (asciiUpper(argument[first + i]) != word[i]) return false;
    }
    return true;
}

CCommandLine::Request expectedRequest(const std::vector<std::string>& arguments)
{
    if (arguments.size() == 2) {
        if (isWord(arguments[1], "--HELP") || isWord(arguments[1], "-H")) return CCommandLine::HELP;
        if (isWord(arguments[1], "--VERSION") || isWord(arguments[1], "-V")) return CCommandLine::VERSION;
        if (isWord(arguments[1], "--CHECK")) return CCommandLine::CHECK;
    }
    if (arguments.size() < 2 || !isWord(arguments[1], "--CHECK")) return CCommandLine::RUN;
    // After --check: --json and --user NAME, each at most once, in either order.
    const auto json = [&](size_t i) { return i < arguments.size() && isWord(arguments[i], "--JSON"); };
    const auto user = [&](size_t i) {
        return i + 1 < arguments.size() && isWord(arguments[i], "--USER") && !arguments[i + 1].empty();
    };
    switch (arguments.size()) {
    case 3: return json(2) ? CCommandLine::CHECK_JSON : CCommandLine::CHECK_USAGE_ERROR;
    case 4: return user(2) ? CCommandLine::CHECK : CCommandLine::CHECK_USAGE_ERROR;
    case 5:
        if ((json(2) && user(3)) || (user(2) && json(4))) return CCommandLine::CHECK_JSON;
        return CCommandLine::CHECK_USAGE_ERROR;
    default: return CCommandLine::CHECK_USAGE_ERROR;
    }
}

void checkKeyword(const std::string& argument)
{
    const XString word = CCommandLine::keyword(argument);
    if (!isWord(argument, word)) std::abort();
    if (!word.empty() && (word.front() == ' ' || word.back() == ' ')) std::abort();
    for (const char c : word) {
        if (c >= 'a' && c <= 'z') std::abort();
    }
}

// strtol's reading, plainly: blanks, a sign, then digits; the number is non-zero when a
// digit other than 0 comes before anything else.
bool nonZeroNumber(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (text[i] != '0') return true;
    }
    return false;
}

void checkTimeout(const std::string& text)
{
    // The C library reads the number up to the first NUL; a control character anywhere (NUL
    // and DEL included), or U+FFFE or U+FFFF in UTF-8, makes the text no number, since the
    // carrier request cannot carry it.
    const bool control = std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
    const bool notXml =
        text.find("\xEF\xBF\xBE") != std::string::npos || text.find("\xEF\xBF\xBF") != std::string::npos;
    const bool nonZero = !control && !notXml && nonZeroNumber(text.substr(0, text.find('\0')));
    if (CCommandLine::timeout(XString(text)) != (nonZero ? text : CCommandLine::DEFAULT_TIMEOUT)) std::abort();
}

void checkCopyName(const std::string& name)
{
    pid_t pid = -1;
    const bool got = CFileCopy::isCopyName(name, pid);
    // ".quorvane-{pid}[-{pid namespace}]-{16 hex digits}.part", the launcher's id from 1 to
    // 2^31 - 1, the namespace from 1 to 2^64 - 1.
    static const std::regex PATTERN(R"(\.quorvane-([0-9]{1,10})(-([0-9]+))?-[0-9a-f]{16}\.part)");
    std::smatch match;
    bool expected = false;
    unsigned long long value = 0;
    if (name.size() <= 96 && std::regex_match(name, match, PATTERN)) {
        value = std::stoull(match[1].str());
        expected = value >= 1 && value <= 0x7fffffffULL;
        if (match[2].matched) {
            const std::string space = match[3].str();
            const size_t first = space.find_first_not_of('0');
            const std::string digits = first == std::string::npos ? std::string() : space.substr(first);
            // Not zero, and at most 18446744073709551615.
            expected = expected && !digits.empty()
                       && (digits.size() < 20 || (digits.size() == 20 && digits <= "18446744073709551615"));
        }
    }
    if (got != expected || (got && static_cast<unsigned long long>(pid) != value)) std::abort();
}

// The extension as the engines take it: after the last dot of the last name, two
// characters at least.
std::string extensionOf(const std::string& path)
{
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || path.size() - dot - 1 < 2) {
        return std::string();
    }
    return path.substr(dot + 1);
}

void checkNames(const std::string& source, const std::string& suffix)
{
    const XString number = CGericoEngine::outcomeNumber(EFile(source));
    if (!number.empty()
        && (number.size() != 2 || number[0] < '0' || number[0] > '9' || number[1] < '0' || number[1] > '9')) {
        std::abort();
    }
    const std::string extension = extensionOf(source);
    const std::string stem = extension.empty() ? source : source.substr(0, source.size() - extension.size() - 1);
    const size_t slash = stem.rfind('/');
    const std::string name = slash == std::string::npos || slash + 1 == stem.size() ? stem : stem.substr(slash + 1);
    const bool digits = name.size() > 2 && name[name.size() - 2] >= '0' && name[name.size() - 2] <= '9'
                        && name.back() >= '0' && name.back() <= '9';
    if (number != (digits ? name.substr(name.size() - 2) : std::string())) std::abort();

    if (CEngineOutput::withExtension(EFile(source), suffix) != stem + suffix) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    std::vector<std::string> arguments(input.ConsumeIntegralInRange(0, 6));
    for (std::string& argument : arguments) argument = input.ConsumeRandomLengthString(64);
    const CCommandLine::Request request = CCommandLine::request(arguments);
    if (request != expectedRequest(arguments)) std::abort();
    // The user of a check is the word after its --user.
    if (request == CCommandLine::CHECK || request == CCommandLine::CHECK_JSON) {
        std::string named;
        for (size_t i = 2; i + 1 < arguments.size() && named.empty(); ++i) {
            if (isWord(arguments[i], "--USER")) named = arguments[i + 1];
        }
        if (CCommandLine::checkUser(arguments) != named) std::abort();
    }
    for (size_t n = 0; n < arguments.size(); ++n) {
        checkKeyword(arguments[n]);
        const XString kept = CCommandLine::parameter(n, arguments[n]);
        if (kept != (n >= 4 ? CCommandLine::keyword(arguments[n]) : XString(arguments[n]))) std::abort();
        checkTimeout(arguments[n]);
    }

    // A name of the copies' pattern from its parts reads back its launcher.
    const auto pid = input.ConsumeIntegralInRange<pid_t>(1, 0x7fffffff);
    std::string digits;
    for (int i = 0; i < 16; ++i) digits += "0123456789abcdef"[input.ConsumeIntegralInRange(0, 15)];
    pid_t read = 0;
    if (!CFileCopy::isCopyName(".quorvane-" + std::to_string(pid) + "-" + digits + ".part", read) || read != pid) {
        std::abort();
    }

    const std::string suffix = input.PickValueInArray({".dgn", ".dcm", ".wri", ".txt"});
    const std::string text = input.ConsumeRemainingBytesAsString();
    checkCopyName(text);
    checkTimeout(text);
    checkNames(text, suffix);
    return 0;
}
