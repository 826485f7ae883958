#pragma once

#include <QString>

// The class of a latency monitor's last error.
class PingError
{
public:
    enum class Kind {
        UnknownError,
        NoError,
        UnknownHost,
        Unreachable,
        BadInput,
        Timeout,
        NoRouteToHost,
        OperationCouldNotBeCompleted
    };

    PingError() = default;
    PingError(Kind kind, QString text = {}) : kind_(kind), text_(kind == Kind::UnknownError ? std::move(text) : QString()) {}
    static PingError unknown(const QString &text) { return PingError(Kind::UnknownError, text); }

    // "" → NoError; the two "not reachable" texts → Unreachable; the "No route
    // to host" text (typographic apostrophe) → NoRouteToHost; anything else →
    // UnknownError with that text. Exact comparison.
    static PingError fromString(const QString &text);

    Kind kind() const { return kind_; }
    QString text() const { return text_; }
    QString simpleDescription() const;

    bool operator==(const PingError &other) const { return kind_ == other.kind_ && text_ == other.text_; }
    bool operator!=(const PingError &other) const { return !(*this == other); }

private:
    Kind kind_ = Kind::NoError;
    QString text_;
};
