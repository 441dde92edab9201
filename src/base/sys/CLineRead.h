#pragma once

#include <string_view>

// What one read of a line answers: a line, the end of the file, or a stop. A stop is a read
// that failed, after which no line is read, or a line longer than the reader's limit, which
// is skipped whole so that the next read gives the line after it. Only the line reader of
// CFileBuffer makes one; it has no conversion to bool and cannot be dropped unlooked at, so
// that no loop can take a stop for the end of the file.
class [[nodiscard]] CLineRead
{
public:
    bool isLine() const { return what_ == What::LINE; }
    bool isEnd() const { return what_ == What::END; }
    bool isStop() const { return what_ == What::TOO_LONG || what_ == What::READ_ERROR; }
    // A stop for a line longer than the limit: the reading goes on with the next line.
    bool isTooLong() const { return what_ == What::TOO_LONG; }
    // The errno of the read that failed, for a stop that is not a line too long; 0 otherwise.
    int error() const { return error_; }

    // The line without its line end (empty for every other answer), valid until the next read
    // of its file.
    std::string_view text() const { return text_; }
    // Whether a line end followed the line: false for a last line that the end of the file
    // closes, and for a part of a line read in parts whose rest follows.
    bool lineEnd() const { return lineEnd_; }
    // A part of a line read in parts: the next read goes on with the rest of the same line.
    bool continues() const { return continues_; }

private:
    friend class CFileBuffer;
    enum class What { LINE, END, TOO_LONG, READ_ERROR };

    CLineRead(What what, std::string_view text, bool lineEnd, bool continues, int error)
        : what_(what), text_(text), lineEnd_(lineEnd), continues_(continues), error_(error)
    {
    }
    static CLineRead line(std::string_view text, bool lineEnd, bool continues = false)
    {
        return CLineRead(What::LINE, text, lineEnd, continues, 0);
    }
    static CLineRead end() { return CLineRead(What::END, std::string_view(), false, false, 0); }
    static CLineRead tooLong() { return CLineRead(What::TOO_LONG, std::string_view(), false, false, 0); }
    static CLineRead failed(int error) { return CLineRead(What::READ_ERROR, std::string_view(), false, false, error); }

    What what_;
    std::string_view text_;
    bool lineEnd_;
    bool continues_;
    int error_;
};
