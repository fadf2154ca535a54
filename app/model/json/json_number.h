// Whole numbers read from JSON that came from outside: only values the target type can hold.
#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>

namespace tandrel::json_number {

// What a fraction such as 12.5 means where a whole number is read.
enum class Fraction {
    refuse,  // not a whole number: none
    truncate,  // the whole part, toward zero (12.5 -> 12, -0.5 -> 0)
    round,  // the nearest whole number, halves away from zero (12.5 -> 13)
};

// The double `d` as a T when it is finite and, after `fraction`, inside T's range; none otherwise.
// -0.0 is 0. Never casts a value T cannot hold.
template <std::integral T> std::optional<T> integerOfDouble(double d, Fraction fraction = Fraction::refuse)
{
    if (!std::isfinite(d)) {
        return std::nullopt;
    }
    const double whole = fraction == Fraction::round ? std::round(d) : std::trunc(d);
    if (whole != d && fraction == Fraction::refuse) {
        return std::nullopt;
    }
    // 2^digits is exact as a double and is the first value above T's maximum; T's minimum is -2^digits
    // (or 0) and is exact too, so both compare without rounding.
    const double above = std::ldexp(1.0, std::numeric_limits<T>::digits);
    const double lowest = std::numeric_limits<T>::is_signed ? -above : 0.0;
    if (!(whole >= lowest && whole < above)) {
        return std::nullopt;
    }
    return static_cast<T>(whole);
}

// The JSON number `v` as a T, or none when `v` is not a number, not finite, outside T's range, or (with
// Fraction::refuse) not a whole number. Integers in the text (such as 2^53 + 1) keep every digit.
template <std::integral T, typename Json>
std::optional<T> integerOf(const Json &v, Fraction fraction = Fraction::refuse)
{
    if (v.is_number_unsigned()) {
        const auto u = v.template get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
            return std::nullopt;
        }
        return static_cast<T>(u);
    }
    if (v.is_number_integer()) {
        const auto n = v.template get<std::int64_t>();
        if constexpr (std::numeric_limits<T>::is_signed) {
            if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min())
                || n > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
                return std::nullopt;
            }
        } else {
            if (n < 0 || static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
                return std::nullopt;
            }
        }
        return static_cast<T>(n);
    }
    if (v.is_number_float()) {
        return integerOfDouble<T>(v.template get<double>(), fraction);
    }
    return std::nullopt;
}

// The member `key` of the object `object` as in integerOf; none when `object` is not an object or lacks it.
template <std::integral T, typename Json>
std::optional<T> memberIntegerOf(const Json &object, const char *key, Fraction fraction = Fraction::refuse)
{
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto it = object.find(key);
    return it == object.end() ? std::nullopt : integerOf<T>(*it, fraction);
}

}  // namespace tandrel::json_number
