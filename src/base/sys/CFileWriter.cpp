#include "CFileWriter.h"

#include "CFileAccess.h"

#include <fcntl.h>

namespace {

// The first of the writers alive; constant-initialised, so that writers made before main
// find it ready.
CFileWriter* firstWriter = nullptr;

} // namespace

CFileWriter::CFileWriter() : next_(firstWriter)
{
    if (next_ != nullptr) next_->previous_ = this;
    firstWriter = this;
}

CFileWriter::~CFileWriter()
{
    Close();
    if (previous_ != nullptr) previous_->next_ = next_;
    else firstWriter = next_;
    if (next_ != nullptr) next_->previous_ = previous_;
}

bool CFileWriter::Create(const std::string& path, bool append)
{
    const int flags = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
    // Never through a link; a FIFO, socket or folder counts as a file that cannot be opened.
    return Adopt(CFileAccess::openForWriting(path, flags, 0666));
}

bool CFileWriter::Adopt(Fd fd)
{
    Close();
    if (!fd) return false;
    fd_ = std::move(fd);
    bad_ = false;
    return true;
}

bool CFileWriter::Write(std::string_view text)
{
    if (!isOpen() || bad_) return false;
    if (buffer_.size() + text.size() <= BUFFER_SIZE) {
        if (buffer_.capacity() < BUFFER_SIZE) buffer_.reserve(BUFFER_SIZE);
        buffer_.append(text);
        return true;
    }
    // A text that does not fit goes out after what is held, in the same order, and a large
    // one without a copy.
    if (!Flush()) return false;
    if (text.size() >= BUFFER_SIZE) {
        bad_ = !Fd::writeAll(fd_.get(), text);
        return !bad_;
    }
    buffer_.append(text);
    return true;
}

bool CFileWriter::WriteLn(std::string_view text)
{
    return Write(text) && Write("\n");
}

bool CFileWriter::Flush()
{
    if (!isOpen() || bad_) {
        buffer_.clear();
        return false;
    }
    if (buffer_.empty()) return true;
    bad_ = !Fd::writeAll(fd_.get(), buffer_);
    buffer_.clear();
    return !bad_;
}

bool CFileWriter::Close()
{
    if (!isOpen()) return true;
    const bool written = Flush();
    const bool closed = fd_.close();
    return written && closed;
}

void CFileWriter::flushAll()
{
    for (CFileWriter* writer = firstWriter; writer != nullptr; writer = writer->next_) {
        if (writer->isOpen()) writer->Flush();
    }
}
