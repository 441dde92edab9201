/*
 * Hands out text lines straight from the blocks of a file buffer. takeLine searches the get area
 * for a line end and returns a view into it when the line is complete there; a line that runs past
 * the block or the capacity is gathered in the caller's spill array. Read failures do not leave it
 * as exceptions but become the badbit, with an errno kept in readError_.
 */
#include "CFileBuffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

CFileBuffer::CFileBuffer(int fd, std::ios_base::openmode mode, size_t size)
    : __gnu_cxx::stdio_filebuf<char>(fd, mode, size)
{
}

void CFileBuffer::takeLine(char* spill, size_t capacity, std::string_view& line, size_t& consumed,
                           std::ios_base::iostate& state)
{
    using traits = std::char_traits<char>;
    state = std::ios_base::goodbit;
    line = std::string_view();
    consumed = 0;
    size_t stored = 0;
    bool inSpill = false;
    try {
        for (;;) {
            // With capacity 4, "abc" followed by a line end succeeds with 4 consumed; "abcd" gives
            // "abc" and the failbit, and the "d" stays for the next call. Testing this first also
            // keeps the subtraction for `take` from wrapping at capacity 0.
            if (stored + 1 >= capacity) {
                // As many characters as fit are stored: only a line end may follow.
                const int next = sgetc();
                if (traits::eq_int_type(next, traits::eof())) state |= std::ios_base::eofbit;
                else if (traits::to_char_type(next) == '\n') sbumpc(), ++consumed;
                else state |= std::ios_base::failbit;
                break;
            }
            if (gptr() == egptr() && traits::eq_int_type(underflow(), traits::eof())) {
                state |= std::ios_base::eofbit;
                break;
            }
            const char* begin = gptr();
            const size_t take = std::min(static_cast<size_t>(egptr() - begin), capacity - 1 - stored);
            const char* end = static_cast<const char*>(std::memchr(begin, '\n', take));
            const size_t length = end != nullptr ? static_cast<size_t>(end - begin) : take;
            if (end != nullptr && !inSpill) {
                // The whole line lies in the buffer: no copy.
                line = std::string_view(begin, length);
                gbump(static_cast<int>(length + 1));
                consumed += length + 1;
                stored = length;
                break;
            }
            // The next underflow may overwrite the block, so this piece must be saved before the
            // loop refills.
            std::memcpy(spill + stored, begin, length);
            inSpill = true;
            stored += length;
            consumed += length;
            gbump(static_cast<int>(length));
            if (end != nullptr) {
                gbump(1);
                ++consumed;
                break;
            }
        }
    } catch (const std::system_error& failure) {
        // A failed read: the standard streams turn it into the bad state. The file buffer's
        // failure carries the errno of its read.
        state |= std::ios_base::badbit;
        readError_ = failure.code().value() != 0 ? failure.code().value() : EIO;
    } catch (...) {
        state |= std::ios_base::badbit;
        readError_ = EIO;
    }
    if (inSpill || line.data() == nullptr) line = std::string_view(spill, stored);
    // An empty line has consumed its line end, so only a call that took nothing fails here.
    if (consumed == 0) state |= std::ios_base::failbit;
}
