#pragma once

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

// Why an operation failed: the errno of the call that failed (0 when no call did, as for a
// refusal of the trusted-writers rule or a record the catalogue does not hold), and the text
// the contract gives the failure. The text is empty when the contract gives this failure no
// words of its own: the caller then reports it in its own.
struct CResultFailure
{
    int error = 0;
    std::string text;

    // The failure's own text, or the caller's `own` when it has none.
    std::string reportOr(const std::string& own) const { return text.empty() ? own : text; }
};

// What an operation that can fail answers above the system floor: its value, or why it
// failed. It cannot be dropped unlooked at, and it has no conversion to bool: the value is
// reached only through value(), which a caller asks after ok() said there is one, and a
// failure only through failure(). Asking the other one is a fault of the caller, never a
// failure of a run: it throws std::logic_error.
//
// The failure is a CResultFailure, or for a refusal whose details its callers need (the
// trusted-writers rule's, which the reports and --check word each their own way) a type of
// its own that carries them: the caller reaches them, as any failure, only through failure().
template <typename T, typename F = CResultFailure> class [[nodiscard]] CResult
{
    static_assert(!std::is_same_v<std::decay_t<T>, std::decay_t<F>>, "a value and a failure of one type");

public:
    // A success with its value, and a failure; both convert, so that an operation returns
    // either as it stands.
    CResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    CResult(F failure) : state_(std::in_place_index<1>, std::move(failure)) {}
    static CResult failed(int error, std::string text = std::string()) requires std::is_same_v<F, CResultFailure>
    {
        return CResult(CResultFailure{error, std::move(text)});
    }

    bool ok() const { return state_.index() == 0; }
    const T& value() const&
    {
        requireValue();
        return std::get<0>(state_);
    }
    T& value() &
    {
        requireValue();
        return std::get<0>(state_);
    }
    T&& value() &&
    {
        requireValue();
        return std::get<0>(std::move(state_));
    }
    const F& failure() const
    {
        if (ok()) throw std::logic_error("CResult: the failure of a success");
        return std::get<1>(state_);
    }

private:
    void requireValue() const
    {
        if (!ok()) throw std::logic_error("CResult: the value of a failure");
    }

    std::variant<T, F> state_;
};

// The answer of an operation that gives nothing but whether it succeeded.
template <typename F> class [[nodiscard]] CResult<void, F>
{
public:
    // A success.
    CResult() = default;
    CResult(F failure) : failed_(true), failure_(std::move(failure)) {}
    static CResult failed(int error, std::string text = std::string()) requires std::is_same_v<F, CResultFailure>
    {
        return CResult(CResultFailure{error, std::move(text)});
    }

    bool ok() const { return !failed_; }
    const F& failure() const
    {
        if (ok()) throw std::logic_error("CResult: the failure of a success");
        return failure_;
    }

private:
    bool failed_ = false;
    F failure_;
};
