#pragma once

#include <QString>
#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

// A failure that carries its user-facing text. Services that need to tell failures apart use their
// own error enum as E and give it a `description()` free function found by argument lookup.
struct Error
{
    QString message;
    int code = 0;

    Error() = default;
    explicit Error(QString text, int errorCode = 0)
        : message(std::move(text))
        , code(errorCode)
    { }
    bool operator==(const Error&) const = default;
};

template <typename E> struct Unexpected
{
    E error;
};

template <typename E> Unexpected<std::decay_t<E>> unexpected(E&& error)
{
    return { std::forward<E>(error) };
}

// Value or error; the error type defaults to the generic Error. No exceptions cross the event loop.
template <typename T, typename E = Error> class Expected
{
public:
    using value_type = T;
    using error_type = E;

    Expected(const T& value)
        : m_storage(std::in_place_index<0>, value)
    { }
    Expected(T&& value)
        : m_storage(std::in_place_index<0>, std::move(value))
    { }
    template <typename G>
    Expected(Unexpected<G> failure)
        : m_storage(std::in_place_index<1>, E(std::move(failure.error)))
    { }

    bool hasValue() const { return m_storage.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    T& value() &
    {
        assert(hasValue());
        return std::get<0>(m_storage);
    }
    const T& value() const&
    {
        assert(hasValue());
        return std::get<0>(m_storage);
    }
    T&& value() &&
    {
        assert(hasValue());
        return std::get<0>(std::move(m_storage));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const
    {
        assert(!hasValue());
        return std::get<1>(m_storage);
    }

    template <typename U> T valueOr(U&& fallback) const&
    {
        return hasValue() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

private:
    std::variant<T, E> m_storage;
};

template <typename E> class Expected<void, E>
{
public:
    using value_type = void;
    using error_type = E;

    Expected() = default;
    template <typename G>
    Expected(Unexpected<G> failure)
        : m_error(E(std::move(failure.error)))
        , m_failed(true)
    { }

    bool hasValue() const { return !m_failed; }
    explicit operator bool() const { return hasValue(); }
    const E& error() const
    {
        assert(m_failed);
        return m_error;
    }

private:
    E m_error {};
    bool m_failed = false;
};
