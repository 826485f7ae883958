#pragma once

#include <QString>
#include <QVariantMap>

// An error value of the latency code: a domain, a code, a description and
// extra information, like the errors the rest of the program shows and logs.
class QualityError
{
public:
    static inline const QString PosixDomain = QStringLiteral("NSPOSIXErrorDomain");
    static inline const QString NetworkDomain = QStringLiteral("kCFErrorDomainCFNetwork");
    static inline const QString PlainPingDomain = QStringLiteral("PlainPingErrorDomain");
    static inline const QString AddressInfoFailureKey = QStringLiteral("kCFGetAddrInfoFailureKey");
    static inline const QString FailureReasonKey = QStringLiteral("NSLocalizedFailureReason");

    // Network-domain codes.
    static constexpr int HostNotFound = 1;
    static constexpr int HostUnknownError = 2;

    QualityError() = default;
    QualityError(QString domain, int code, QString description, QVariantMap userInfo = {});

    // "The operation couldn’t be completed. " followed by the system's text for errno.
    static QualityError posix(int errnoValue);
    // A POSIX error with its own explanation (a permission refusal, for instance).
    static QualityError posix(int errnoValue, const QString &description);

    bool isValid() const { return !domain_.isEmpty(); }
    QString domain() const { return domain_; }
    int code() const { return code_; }
    QString description() const { return description_; }
    QVariantMap userInfo() const { return userInfo_; }
    QString failureReason() const { return userInfo_.value(FailureReasonKey).toString(); }

    bool operator==(const QualityError &other) const
    {
        return domain_ == other.domain_ && code_ == other.code_;
    }

private:
    QString domain_;
    int code_ = 0;
    QString description_;
    QVariantMap userInfo_;
};
