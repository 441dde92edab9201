#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

// The findings of `quorvane --check`, in the order they were made: one per thing looked at,
// with its verdict. Each is written to the debug log as it is made. A finding holds its
// texts once: the same check, path or detail of many findings (the record of three
// findings, the JAR that many records name) is kept a single time and shared.
class CFindings
{
public:
    enum Verdict { OK, WARN, FAIL };

    class Finding
    {
    public:
        Verdict verdict = OK;
        const std::string& check() const { return (*texts_)[check_]; } // what was checked
        const std::string& path() const { return (*texts_)[path_]; }   // the path involved
        const std::string& detail() const
        {
            return (*texts_)[detail_];
        } // what was found and, when it is not ok, what to do

    private:
        friend class CFindings;
        // The places of the texts in the findings' list of them.
        const std::deque<std::string>* texts_ = nullptr;
        uint32_t check_ = 0;
        uint32_t path_ = 0;
        uint32_t detail_ = 0;
    };

    CFindings() = default;
    // A move keeps the texts where they are, and so what the findings point at.
    CFindings(CFindings&&) = default;
    CFindings& operator=(CFindings&&) = default;
    CFindings(const CFindings&) = delete;
    CFindings& operator=(const CFindings&) = delete;

    void add(Verdict verdict, const std::string& check, const std::string& path, const std::string& detail);
    // Adds the findings from `from` to `to` again, as findings of `check`.
    void repeat(size_t from, size_t to, const std::string& check);

    const std::deque<Finding>& all() const { return findings_; }
    size_t size() const { return findings_.size(); }
    // Whether a finding made since the first `from` is not ok.
    bool problemsSince(size_t from) const;
    bool anyFail() const;

    // The word of a verdict in the report: "ok", "warn" or "FAIL".
    static const char* word(Verdict verdict);

private:
    // The place of `text` in the list of texts, added when it is not there; a check is
    // looked for only as the last one kept (the findings of one record follow each other).
    uint32_t kept(const std::string& text);
    uint32_t keptCheck(const std::string& check);
    static void log(const Finding& finding);

    std::deque<Finding> findings_;
    // Every text of a finding; a path or a detail once (`places_` finds them), a check once
    // per run of findings of the same check. The list is held through a pointer, so that a
    // move keeps it where the findings point.
    std::unique_ptr<std::deque<std::string>> texts_ = std::make_unique<std::deque<std::string>>();
    std::unordered_map<std::string_view, uint32_t> places_;
    uint32_t lastCheck_ = UINT32_MAX;
};
