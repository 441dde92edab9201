#pragma once

#include <ext/stdio_filebuf.h>

#include <ios>
#include <string_view>

// The buffer of a CDataFile: a standard file buffer over a descriptor that
// quorvane opened itself (close-on-exec, never through a link when writing), with
// a line reader that takes lines straight out of its blocks.
class CFileBuffer : public __gnu_cxx::stdio_filebuf<char>
{
public:
    CFileBuffer() = default;
    // Takes over `fd`, which is closed with the buffer.
    CFileBuffer(int fd, std::ios_base::openmode mode, size_t size);

    // Reads the next line as std::istream::getline(spill, capacity) would: at most
    // capacity - 1 characters, the line end consumed and not stored. `state` gets the
    // eofbit, failbit or badbit that getline would set; `consumed` the characters taken
    // (the line end included). `line` views the characters, inside the buffer when the
    // whole line lies in it (valid until the next operation on the buffer), otherwise
    // copied into `spill`.
    void takeLine(char* spill, size_t capacity, std::string_view& line, size_t& consumed,
                  std::ios_base::iostate& state);
    // The errno of the read that set the bad state in takeLine, 0 while none failed.
    int readError() const { return readError_; }

    static constexpr size_t BLOCK_SIZE = size_t{64} * 1024;

private:
    int readError_ = 0;
};
