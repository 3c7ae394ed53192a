#pragma once

#include "serial/commerror.h"

#include <optional>

// The error a call raises, if any.
template <class F> std::optional<CommError> raised(F &&call) {
    try {
        call();
    } catch (const CommError &error) {
        return error;
    }
    return std::nullopt;
}
