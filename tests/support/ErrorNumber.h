#pragma once
// The number of the error a call raises; 0 when it raises none.
#include "platform/Error.h"

#include <functional>

inline long ErrorNumber(const std::function<void()>& f) {
    try {
        f();
    } catch (const plat::Error& e) {
        return e.number();
    }
    return 0;
}
