#pragma once

#include <string>

// The text that procps-ng's `ps` prints for one process, rebuilt from what /proc
// holds, as `ps` prints it into a pipe at unlimited width in a UTF-8 locale:
// whatever the caller's locale and COLUMNS are.
class CPsFormat
{
public:
    // `ps h -o command` for a process whose /proc/{pid}/cmdline holds `cmdline`, whose
    // name (the comm field of /proc/{pid}/stat) is `comm`, and which is a zombie or not.
    static std::string command(const std::string& cmdline, const std::string& comm, bool zombie);

    // Text as `ps` escapes it in a UTF-8 locale, in its two passes: first control
    // characters become "?", counting characters by their first byte, and from a byte
    // that begins no character on the rest becomes "." for controls and "?" for bytes
    // above 0x7F; then what the C library cannot decode gives one "?" per byte, and a
    // character that is not printable one "?". At most `limit` - 1 bytes are given.
    static std::string escape(const std::string& text, size_t limit);

    // The two decoders of the second pass: the C library's, in a UTF-8 locale, and the
    // built-in one that takes its place where the system has no such locale.
    enum Decoder { LOCALE_DECODER, BUILT_IN_DECODER };
    // escape() with the given decoder; the built-in one where no UTF-8 locale exists.
    static std::string escape(const std::string& text, size_t limit, Decoder decoder);
    // Whether the system has a UTF-8 locale for the second pass.
    static bool hasUtf8Locale();

    // The largest command line `ps` reads, with its terminating NUL.
    static constexpr size_t CMDLINE_LIMIT = size_t{128} * 1024;
};
