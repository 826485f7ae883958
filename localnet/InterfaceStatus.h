#pragma once

#include <optional>

// Link state of a local interface. The values are fixed: targets compare them.
enum class InterfaceStatus : int {
    Active = 0,        // "OK"
    DownOrInactive = 1, // "Down or inactive"
    Reserved = 2,      // defined, never produced
    NotConfigured = 3, // "Not configured"
};

inline std::optional<InterfaceStatus> interfaceStatusFromRaw(int raw)
{
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<InterfaceStatus>(raw);
}
