#pragma once

#include <QString>

// The names of the symbol images the Internet dashboard shows as a hop's
// status (the dashboard draws them, tinted with the hop's colour).
struct DashboardIconGlyphs {
    static inline const QString startingStatus = QStringLiteral("ellipsis");
    static inline const QString okStatus = QStringLiteral("checkmark.circle");
    static inline const QString warningStatus = QStringLiteral("exclamationmark.triangle");
    static inline const QString errorStatus = QStringLiteral("exclamationmark.octagon");
};
