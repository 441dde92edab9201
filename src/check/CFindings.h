#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The findings of `quorvane --check`, in the order they were made: one per thing looked at,
// with its verdict. Each is written to the debug log as it is made.
class CFindings
{
public:
    enum Verdict { OK, WARN, FAIL };

    struct Finding
    {
        Verdict verdict = OK;
        std::string check;  // what was checked
        std::string path;   // the path involved
        std::string detail; // what was found and, when it is not ok, what to do
    };

    void add(Verdict verdict, const std::string& check, const std::string& path, const std::string& detail);

    const std::vector<Finding>& all() const { return findings_; }
    size_t size() const { return findings_.size(); }
    // Whether a finding made since the first `from` is not ok.
    bool problemsSince(size_t from) const;
    bool anyFail() const;

    // The word of a verdict in the report: "ok", "warn" or "FAIL".
    static const char* word(Verdict verdict);

private:
    std::vector<Finding> findings_;
};
