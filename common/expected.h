#pragma once
// The one shape of a result that can fail: a value (or, for Expected<void>, nothing) or the
// error of what went wrong. Errors are not thrown between operations.
//
// The error is a text by default. Where callers branch on the kind of failure it is a small
// struct of the operation's own: an enum code, the text, and where the window shows a
// catalogue message, the catalogue number.
//
//   Expected<Bytes> read(...);        return bytes;   return Failure{"why"};
//   Expected<void> save(...);         return {};      return Failure{path + ": " + why};
//   if (auto r = read(...)) use(*r); else report(r.error());
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace kmx
{

// A failure on its way into any Expected whose error it converts to.
template <typename E> struct Failure {
    Failure(E e) : error(std::move(e)) {}
    E error;
};
template <typename E> Failure(E) -> Failure<E>;
Failure(const char*)->Failure<std::string>;

template <typename T, typename E = std::string> class Expected
{
public:
    Expected(T value) : value_(std::move(value)) {}
    template <typename F>
    requires std::is_constructible_v<E, F> Expected(Failure<F> f) : error_(std::move(f.error)) {}
    static Expected failure(E error) { return Expected(Failure<E>{std::move(error)}); }
    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return *value_; }
    T& value() & { return *value_; }
    T&& value() && { return std::move(*value_); }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return &*value_; }
    const E& error() const { return error_; }

private:
    std::optional<T> value_;
    E error_{};
};

// Success without a value, or the error.
template <typename E> class Expected<void, E>
{
public:
    Expected() = default;
    template <typename F>
    requires std::is_constructible_v<E, F> Expected(Failure<F> f)
        : failed_(true), error_(std::move(f.error))
    {
    }
    static Expected failure(E error) { return Expected(Failure<E>{std::move(error)}); }
    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const E& error() const { return error_; }

private:
    bool failed_ = false;
    E error_{};
};

} // namespace kmx
