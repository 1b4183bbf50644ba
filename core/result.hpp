/*
 * Lets a function return either a plain value or fail(text), as both convert implicitly to Result.
 * Callers test the result before reading it, since value() and error() each require the matching
 * state. [[nodiscard]] makes the compiler warn when a result is dropped.
 */
#pragma once
// Errors are values: every fallible operation returns a Result holding either its value or one
// error text. The texts travel unchanged up to whoever shows or logs them.

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tavrolin {

struct Error {
    std::string message;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // With asserts compiled out, std::get throws std::bad_variant_access on a failed result.
    T& value() & { assert(has_value()); return std::get<0>(state_); }
    const T& value() const& { assert(has_value()); return std::get<0>(state_); }
    // Lets the caller move the value out; has_value() stays true afterwards.
    T&& value() && { assert(has_value()); return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const std::string& error() const { assert(!has_value()); return std::get<1>(state_).message; }

private:
    std::variant<T, Error> state_;
};

// std::variant cannot hold void, so a flag marks failure here.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error.message)), failed_(true) {}

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return has_value(); }
    const std::string& error() const { assert(failed_); return error_; }

private:
    std::string error_;
    // Kept apart from the text, so fail("") still counts as a failure.
    bool failed_ = false;
};

inline Result<void> ok() { return {}; }

}  // namespace tavrolin
