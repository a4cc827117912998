#pragma once

#include "model/Hashing.h"

#include <memory>
#include <optional>
#include <utility>

namespace pinwharf {

/// An optional value held on the heap and shared by copies until one of them is changed: a record field that
/// is seldom set and large takes a pointer's room in every record instead of the value's. Reads and writes as
/// `std::optional<T>` does, and converts to and from it.
template <class T>
class SharedOptional {
public:
    SharedOptional() = default;
    SharedOptional(std::nullopt_t) {} // NOLINT(google-explicit-constructor): assigned like an optional
    SharedOptional(const T& value) : m_value(std::make_shared<T>(value)) {} // NOLINT(google-explicit-constructor)
    SharedOptional(T&& value) : m_value(std::make_shared<T>(std::move(value))) {} // NOLINT(google-explicit-constructor)
    SharedOptional(const std::optional<T>& value) // NOLINT(google-explicit-constructor)
    {
        if (value)
            m_value = std::make_shared<T>(*value);
    }
    SharedOptional(std::optional<T>&& value) // NOLINT(google-explicit-constructor)
    {
        if (value)
            m_value = std::make_shared<T>(std::move(*value));
    }

    // NOLINTNEXTLINE(google-explicit-constructor): handed on where an optional is taken
    operator std::optional<T>() const { return m_value ? std::optional<T>(*m_value) : std::nullopt; }

    [[nodiscard]] bool has_value() const { return bool(m_value); }
    explicit operator bool() const { return bool(m_value); }

    const T& operator*() const { return *m_value; }
    const T* operator->() const { return m_value.get(); }
    /// Changing access: a value shared with other copies is copied first.
    T& operator*() { return *detached(); }
    T* operator->() { return detached(); }

    [[nodiscard]] const T& value() const
    {
        if (!m_value)
            throw std::bad_optional_access();
        return *m_value;
    }
    template <class U>
    [[nodiscard]] T value_or(U&& fallback) const
    {
        return m_value ? *m_value : static_cast<T>(std::forward<U>(fallback));
    }

    template <class... Args>
    T& emplace(Args&&... args)
    {
        m_value = std::make_shared<T>(std::forward<Args>(args)...);
        return *m_value;
    }
    void reset() { m_value.reset(); }

    friend bool operator==(const SharedOptional& a, const SharedOptional& b)
    {
        if (a.m_value == b.m_value)
            return true;
        return a.m_value && b.m_value && *a.m_value == *b.m_value;
    }
    friend bool operator==(const SharedOptional& a, std::nullopt_t) { return !a.m_value; }
    // Without this, the standard library's "optional == value" would take the comparison, and it calls two
    // empty sides different.
    friend bool operator==(const SharedOptional& a, const std::optional<T>& b)
    {
        if (!a.m_value || !b)
            return !a.m_value && !b;
        return *a.m_value == *b;
    }
    // A value converts both to an optional and to a shared one: this overload takes the comparison from both.
    friend bool operator==(const SharedOptional& a, const T& b) { return a.m_value && *a.m_value == b; }

    /// The hash `RecordHasher` gives the same value as a `std::optional<T>`.
    friend size_t qHash(const SharedOptional& v, size_t = 0) { return optionalRecordHash(v.m_value.get()); }

private:
    T* detached()
    {
        // Only this copy can reach a value held once, so no other thread reads it while it changes.
        if (m_value.use_count() > 1)
            m_value = std::make_shared<T>(*m_value);
        return m_value.get();
    }

    std::shared_ptr<T> m_value;
};

} // namespace pinwharf
