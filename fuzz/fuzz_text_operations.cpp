// XString::replace/replaceLast against a plain reference, and path splitting against
// its own rules.
#include "base/EFile.h"
#include "base/XString.h"

#include <cstdlib>
#include <string>

namespace {

std::string referenceReplace(const std::string& text, const std::string& from, const std::string& to)
{
    if (from.empty()) return text;
    std::string out;
    size_t pos = 0;
    for (size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
        out += text.substr(pos, hit - pos) + to;
    }
    return out + text.substr(pos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Three texts separated by NUL bytes: value, from, to.
    const std::string all(reinterpret_cast<const char*>(data), size);
    const size_t a = all.find('\0');
    const size_t b = a == std::string::npos ? std::string::npos : all.find('\0', a + 1);
    const std::string value = all.substr(0, a);
    const std::string from =
        a == std::string::npos ? "" : all.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    // A short replacement: a long one in each of many places only grows the text past memory.
    const std::string to = b == std::string::npos ? "" : all.substr(b + 1, 64);

    // The replacements on the first 4096 bytes: each of many places moves the rest of the text.
    const std::string head = value.substr(0, 4096);
    const XString text(head);
    if (text.replace(from, to) != referenceReplace(head, from, to)) std::abort();
    const size_t last = from.empty() ? std::string::npos : head.rfind(from);
    const std::string expectedLast =
        last == std::string::npos ? head : head.substr(0, last) + to + head.substr(last + from.size());
    if (text.replaceLast(from, to) != expectedLast) std::abort();
    if (text != head) std::abort();

    const EFile path(value);
    const XString folder = path.getFolder();
    const XString name = path.getFileName();
    const XString extension = path.getExtension();
    if (value.find('/') != std::string::npos && value.back() != '/' && folder + "/" + name != value) std::abort();
    if (!extension.empty()) {
        if (extension.size() < 2 || extension.find('/') != std::string::npos) std::abort();
        if (value.substr(value.size() - extension.size() - 1) != "." + extension) std::abort();
    }
    XString trimmed(value);
    trimmed.trim();
    if (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.back() == ' ')) std::abort();
    return 0;
}
