#include "CFileBuffer.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

CFileBuffer::CFileBuffer(int fd, std::ios_base::openmode mode, size_t size)
    : __gnu_cxx::stdio_filebuf<char>(fd, mode, size)
{
}

CLineRead CFileBuffer::takeLine(std::string& spill, size_t limit, bool inParts)
{
    using traits = std::char_traits<char>;
    if (readError_ == 0 && !is_open()) return CLineRead::failed(EBADF);
    if (readError_ != 0) return CLineRead::failed(readError_);
    spill.clear();
    bool inSpill = false; // the line so far lies in `spill`
    bool tooLong = false; // past the limit: the rest of the line is skipped
    bool taken = false;   // a character of the line, or its line end, was taken
    try {
        for (;;) {
            if (gptr() == egptr() && traits::eq_int_type(underflow(), traits::eof())) {
                if (!taken) return CLineRead::end();
                if (tooLong) return CLineRead::tooLong();
                return CLineRead::line(spill, false);
            }
            taken = true;
            const char* const begin = gptr();
            const auto available = static_cast<size_t>(egptr() - begin);
            const char* const newline = static_cast<const char*>(std::memchr(begin, '\n', available));
            const size_t length = newline != nullptr ? static_cast<size_t>(newline - begin) : available;
            const int through = static_cast<int>(length + (newline != nullptr ? 1 : 0));
            if (tooLong) {
                gbump(through);
                if (newline != nullptr) return CLineRead::tooLong();
                continue;
            }
            const size_t room = limit - spill.size();
            if (length > room && !inParts) {
                // Nothing of a line too long is kept: its characters are skipped from here on.
                tooLong = true;
                spill.clear();
                continue;
            }
            if (length > room) {
                spill.append(begin, room);
                gbump(static_cast<int>(room));
                // What follows the part decides whether the line goes on.
                const int next = sgetc();
                if (traits::eq_int_type(next, traits::eof())) return CLineRead::line(spill, false);
                if (traits::to_char_type(next) != '\n') return CLineRead::line(spill, false, true);
                sbumpc();
                return CLineRead::line(spill, true);
            }
            if (newline != nullptr && !inSpill) {
                // The whole line lies in the buffer: no copy.
                gbump(through);
                return CLineRead::line(std::string_view(begin, length), true);
            }
            spill.append(begin, length);
            inSpill = true;
            gbump(through);
            if (newline != nullptr) return CLineRead::line(spill, true);
        }
    } catch (const std::system_error& failure) {
        // The file buffer's failure carries the errno of its read.
        readError_ = failure.code().value() != 0 ? failure.code().value() : EIO;
    } catch (const std::bad_alloc&) {
        // A line longer than memory holds cannot be read either.
        readError_ = ENOMEM;
    } catch (...) {
        readError_ = EIO;
    }
    return CLineRead::failed(readError_);
}
