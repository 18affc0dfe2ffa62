#pragma once
// A value or a failure with a description; failures are values, never exceptions. A layer that
// says more about a failure than its words uses an error type of its own with a description.

#include <string>
#include <utility>
#include <variant>

namespace util {

struct Error {
    std::string description;
};

template <class T, class E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : data_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const E& error() const { return std::get<1>(data_); }

private:
    std::variant<T, E> data_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : error_(std::move(error)), ok_(false) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const E& error() const { return error_; }

private:
    E error_;
    bool ok_ = true;
};

inline Error make_error(std::string description) { return Error{std::move(description)}; }

}  // namespace util
