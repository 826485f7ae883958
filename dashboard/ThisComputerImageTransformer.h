#pragma once

#include <QImage>
#include <QString>
#include <QVariant>
#include <optional>

// The picture of this computer: a symbol chosen by the machine's model
// identifier, with a description of the kind of machine. The identifier is
// the "ThisComputerModelIdentifier" setting when it is set, else the
// firmware's product name. Unknown or unreadable models get the generic
// computer drawing. Stateless: every call reads the identifier again.
class ThisComputerImageTransformer
{
public:
    struct Entry {
        QString symbol;
        QString description;
        bool operator==(const Entry &other) const = default;
    };

    static inline const QString Name = QStringLiteral("ThisComputerImageTransformer");
    static inline const QString ModelIdentifierKey = QStringLiteral("ThisComputerModelIdentifier");
    static inline const QString FallbackSymbol = QStringLiteral("display");
    // What is drawn when a symbol is not among the shipped images.
    static inline const QString GenericDrawing = QStringLiteral("computer.generic");

    // The setting, else the firmware's model; nothing when neither is known.
    static std::optional<QString> modelIdentifier();
    // The first matching row of the model table (substring, case-sensitive), else the fallback.
    static Entry entryForModel(const std::optional<QString> &model);
    // The image for any value: this computer's picture; null when the symbol is unknown.
    static QImage transformedValue(const QVariant &value = QVariant(), int size = 48);
    // The description of the picture that transformedValue() gives.
    static QString description();
};
