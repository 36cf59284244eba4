// How the state's named levels show in a failed check: by name.
#pragma once

#include <ostream>

#include "state/protection_state.h"

// Gtest finds this overload when a check on a BrakeDemand fails, so the message shows
// "FullService" rather than a number.
inline std::ostream& operator<<(std::ostream& out, BrakeDemand demand) {
    switch (demand) {
        case BrakeDemand::None:
            return out << "None";
        case BrakeDemand::FullService:
            return out << "FullService";
        case BrakeDemand::Emergency:
            return out << "Emergency";
    }
    // Reached only by a value outside the named levels, which prints as its number, e.g.
    // "BrakeDemand 7".
    return out << "BrakeDemand " << static_cast<int32_t>(demand);
}

inline std::ostream& operator<<(std::ostream& out, StopMode mode) {
    switch (mode) {
        case StopMode::None:
            return out << "None";
        case StopMode::StopTarget:
            return out << "StopTarget";
        case StopMode::PatternsOnly:
            return out << "PatternsOnly";
    }
    return out << "StopMode " << static_cast<int32_t>(mode);
}

inline std::ostream& operator<<(std::ostream& out, WestSetting west) {
    // No names here: a WestSetting prints as its number, e.g. "West 2".
    return out << "West " << static_cast<int32_t>(west);
}
