#pragma once

#include <QString>

// Why a network-quality test failed: the tool could not be run or ended in
// failure (its own message, or the reason it could not start or was
// stopped), or its output did not decode.
class NetworkQualityTesterError
{
public:
    enum class Kind { NetworkQualityCommandError, DecodingError };

    NetworkQualityTesterError(Kind kind, QString description) : kind_(kind), description_(std::move(description)) {}
    static NetworkQualityTesterError networkQualityCommandError(const QString &text)
    {
        return NetworkQualityTesterError(Kind::NetworkQualityCommandError, text);
    }
    static NetworkQualityTesterError decodingError(const QString &text)
    {
        return NetworkQualityTesterError(Kind::DecodingError, text);
    }

    Kind kind() const { return kind_; }
    QString description() const { return description_; }

private:
    Kind kind_;
    QString description_;
};
