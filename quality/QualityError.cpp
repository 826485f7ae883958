/*
 * Builds the error values of the latency code. Both posix() forms use the same domain and keep
 * errno as the code, so for one errno they compare equal even when their texts differ.
 */
#include "QualityError.h"

#include <cstring>

QualityError::QualityError(QString domain, int code, QString description, QVariantMap userInfo)
    : domain_(std::move(domain)), code_(code), description_(std::move(description)), userInfo_(std::move(userInfo))
{
}

QualityError QualityError::posix(int errnoValue)
{
    return QualityError(PosixDomain, errnoValue,
                        QStringLiteral("The operation couldn\u2019t be completed. ")
                            + QString::fromLocal8Bit(std::strerror(errnoValue)));
}

QualityError QualityError::posix(int errnoValue, const QString &description)
{
    return QualityError(PosixDomain, errnoValue, description);
}
