#pragma once

#include "CLineRead.h"

#include <ext/stdio_filebuf.h>

#include <ios>
#include <string>

// The buffer of a CDataFile: a standard file buffer over a descriptor that
// quorvane opened itself (close-on-exec, never through a link when writing), with
// a line reader that takes lines straight out of its blocks.
class CFileBuffer : public __gnu_cxx::stdio_filebuf<char>
{
public:
    CFileBuffer() = default;
    // Takes over `fd`, which is closed with the buffer.
    CFileBuffer(int fd, std::ios_base::openmode mode, size_t size);

    // Takes the next line out of the blocks, its line end consumed and not kept. A line of at
    // most `limit` characters is a line; a longer one is a stop, skipped up to and with its
    // line end; `inParts`, a longer one comes in parts of `limit` characters instead, each but
    // the last one saying that the line continues. The text views the buffer when the whole
    // line lies in it (valid until the next operation on the buffer), otherwise `spill`. After
    // a failed read, and on a buffer that is not open, every read is a stop with its errno.
    CLineRead takeLine(std::string& spill, size_t limit, bool inParts);

    static constexpr size_t BLOCK_SIZE = size_t{64} * 1024;

private:
    // A buffer is opened by the floor, on a descriptor of its own, never on a path.
    using __gnu_cxx::stdio_filebuf<char>::open;

    int readError_ = 0;
};
