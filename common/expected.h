#pragma once
// A value or the message of what went wrong; errors are not thrown between operations.
#include <optional>
#include <string>
#include <utility>

namespace kmx
{

template <typename T> class Expected
{
public:
    Expected(T value) : value_(std::move(value)) {}
    static Expected failure(std::string message)
    {
        Expected e;
        e.error_ = std::move(message);
        return e;
    }
    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return *value_; }
    T& value() & { return *value_; }
    T&& value() && { return std::move(*value_); }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return &*value_; }
    const std::string& error() const { return error_; }

private:
    Expected() = default;
    std::optional<T> value_;
    std::string error_;
};

} // namespace kmx
