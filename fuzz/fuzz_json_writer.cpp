// The JSON of --check (CJsonWriter): with any bytes as names and values, the output parses
// with a strict JSON parser (nlohmann/json, built in here only) into the same array of
// objects, in order, and each string reads back as the input's valid UTF-8 with every
// other byte as the character of the same number.
#include "FuzzUtf8.h"

#include "check/CJsonWriter.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string readBack(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const size_t length = wellFormedUtf8(text, i, code);
        if (length == 0) {
            out += utf8Of(static_cast<unsigned char>(text[i]));
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

// The events of the parse, in order: "[", "{", "k:" name, "v:" value, "}", "]".
struct Events : nlohmann::json::json_sax_t
{
    std::vector<std::string> seen;
    bool null() override { return other(); }
    bool boolean(bool) override { return other(); }
    bool number_integer(number_integer_t) override { return other(); }
    bool number_unsigned(number_unsigned_t) override { return other(); }
    bool number_float(number_float_t, const string_t&) override { return other(); }
    bool binary(binary_t&) override { return other(); }
    bool string(string_t& value) override { return add("v:" + value); }
    bool key(string_t& value) override { return add("k:" + value); }
    bool start_object(std::size_t) override { return add("{"); }
    bool end_object() override { return add("}"); }
    bool start_array(std::size_t) override { return add("["); }
    bool end_array() override { return add("]"); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool add(std::string event)
    {
        seen.push_back(std::move(event));
        return true;
    }
    bool other()
    {
        seen.emplace_back("?");
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    std::vector<CJsonWriter::Object> objects(input.ConsumeIntegralInRange(0, 3));
    std::vector<std::string> expected = {"["};
    for (CJsonWriter::Object& object : objects) {
        expected.emplace_back("{");
        const int pairs = input.ConsumeIntegralInRange(0, 4);
        for (int i = 0; i < pairs; ++i) {
            std::string name = input.ConsumeRandomLengthString(64);
            std::string value = input.ConsumeRandomLengthString();
            expected.push_back("k:" + readBack(name));
            expected.push_back("v:" + readBack(value));
            object.emplace_back(std::move(name), std::move(value));
        }
        expected.emplace_back("}");
    }
    // The rest of the input as one more value, whole.
    const std::string rest = input.ConsumeRemainingBytesAsString();
    if (!rest.empty()) {
        objects.push_back({{"rest", rest}});
        expected.insert(expected.end(), {"{", "k:rest", "v:" + readBack(rest), "}"});
    }
    expected.emplace_back("]");

    const std::string json = CJsonWriter::array(objects);
    Events events;
    if (!nlohmann::json::sax_parse(json, &events, nlohmann::json::input_format_t::json, true)) std::abort();
    if (events.seen != expected) std::abort();
    if (json.empty() || json.back() != '\n') std::abort();

    // One string alone is one JSON text too.
    const nlohmann::json alone = nlohmann::json::parse(CJsonWriter::quote(rest));
    if (!alone.is_string() || alone.get<std::string>() != readBack(rest)) std::abort();
    return 0;
}
