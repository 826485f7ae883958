/*
 * Turns a JSON object into a typed record, or into one error text. decode() parses the bytes and
 * then has a Reader fetch one key after another into the result's fields. The Reader keeps the
 * first error it meets, and its reading methods do nothing once one is set, so decode() checks for
 * failure just once, after the last key. A partly filled result is dropped, never returned.
 */
#include "NetworkQualityResult.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>

namespace {

// Words for the error texts, article included, so they fit after "holds" or "is".
QString typeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    // Reached for an undefined value, which has left the switch by its break.
    return QStringLiteral("nothing");
}

// JSON has a single number type, so integers are recognised by value: 3 and 3.0 pass, 3.5 does
// not. The bound lies just under 2^63 (about 9.223e18), which keeps the callers' cast to qint64 in
// range; negative whole numbers pass too.
bool isWholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    return std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.2e18;
}

// Reads typed values by key and leaves the output alone when the key is missing or its value has
// the wrong type. The order of the calls decides which of several errors is reported.
class Reader
{
public:
    explicit Reader(const QJsonObject &object) : object_(object) {}

    // The check for required keys: it tells a missing key from one holding null and records the
    // matching error itself, so callers just return on false.
    bool present(const char *key)
    {
        const QJsonValue value = object_.value(QLatin1String(key));
        if (value.isUndefined()) {
            fail(QStringLiteral("keyNotFound: no value for the key \"%1\"").arg(QLatin1String(key)));
            return false;
        }
        if (value.isNull()) {
            fail(QStringLiteral("valueNotFound: the key \"%1\" holds null").arg(QLatin1String(key)));
            return false;
        }
        return true;
    }
    void integer(const char *key, qint64 &out)
    {
        if (!error.isEmpty() || !present(key))
            return;
        const QJsonValue value = object_.value(QLatin1String(key));
        // For {"dl_flows": 2.5} the text becomes: typeMismatch: the key "dl_flows" holds a number,
        // not an integer.
        if (!isWholeNumber(value))
            return mismatch(key, QStringLiteral("an integer"), value);
        out = qint64(value.toDouble());
    }
    void number(const char *key, double &out)
    {
        if (!error.isEmpty() || !present(key))
            return;
        const QJsonValue value = object_.value(QLatin1String(key));
        if (!value.isDouble())
            return mismatch(key, QStringLiteral("a number"), value);
        out = value.toDouble();
    }
    // Elements are appended as they are checked, so a bad one leaves those before it in `out`. An
    // empty array is accepted and adds nothing.
    void integers(const char *key, QList<qint64> &out)
    {
        if (!error.isEmpty() || !present(key))
            return;
        const QJsonValue value = object_.value(QLatin1String(key));
        if (!value.isArray())
            return mismatch(key, QStringLiteral("an array of integers"), value);
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            // The index in the message counts from 0: in [4, "x"] the string is element 1.
            if (!isWholeNumber(array.at(i)))
                return fail(QStringLiteral("typeMismatch: element %1 of \"%2\" is %3, not an integer")
                                .arg(i)
                                .arg(QLatin1String(key), typeName(array.at(i))));
            out.append(qint64(array.at(i).toDouble()));
        }
    }
    void optionalFloats(const char *key, QList<float> &out)
    {
        if (!error.isEmpty())
            return;
        // Looked up directly rather than through present(), which would record an error for a
        // missing or null key. Only the list as a whole may be null; a null element inside it
        // still fails.
        const QJsonValue value = object_.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return;
        if (!value.isArray())
            return mismatch(key, QStringLiteral("an array of numbers"), value);
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (!array.at(i).isDouble())
                return fail(QStringLiteral("typeMismatch: element %1 of \"%2\" is %3, not a number")
                                .arg(i)
                                .arg(QLatin1String(key), typeName(array.at(i))));
            out.append(float(array.at(i).toDouble()));
        }
    }

    QString error;

private:
    // The first error is kept, as a later one must not hide it.
    void fail(const QString &text)
    {
        if (error.isEmpty())
            error = text;
    }
    void mismatch(const char *key, const QString &expected, const QJsonValue &value)
    {
        fail(QStringLiteral("typeMismatch: the key \"%1\" holds %2, not %3").arg(QLatin1String(key), typeName(value), expected));
    }
    QJsonObject object_;
};

} // namespace

std::optional<NetworkQualityResult> NetworkQualityResult::decode(const QByteArray &json, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // The caller may pass a null `error` when it needs no reason, so each write to it is guarded.
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("dataCorrupted: the data is not valid JSON (%1 at offset %2)")
                         .arg(parseError.errorString())
                         .arg(parseError.offset);
        return std::nullopt;
    }
    // Valid JSON may also be an array at the top level, which has no keys to read.
    if (!document.isObject()) {
        if (error)
            *error = QStringLiteral("typeMismatch: expected a JSON object");
        return std::nullopt;
    }
    NetworkQualityResult result;
    Reader reader(document.object());
    reader.integer("dl_flows", result.dl_flows);
    reader.number("dl_responsiveness", result.dl_responsiveness);
    reader.number("dl_throughput", result.dl_throughput);
    reader.integers("lud_foreign_dl_h2_req_resp", result.lud_foreign_dl_h2_req_resp);
    reader.integers("lud_foreign_dl_tcp_handshake_443", result.lud_foreign_dl_tcp_handshake_443);
    reader.integers("lud_foreign_ul_h2_req_resp", result.lud_foreign_ul_h2_req_resp);
    reader.integers("lud_foreign_ul_tcp_handshake_443", result.lud_foreign_ul_tcp_handshake_443);
    reader.optionalFloats("lud_self_dl_h2_req_resp", result.lud_self_dl_h2_req_resp);
    reader.optionalFloats("lud_self_ul_h2_req_resp", result.lud_self_ul_h2_req_resp);
    reader.integer("ul_flows", result.ul_flows);
    reader.number("ul_responsiveness", result.ul_responsiveness);
    reader.number("ul_throughput", result.ul_throughput);
    // If dl_flows is missing and ul_flows is a string, only dl_flows is named, because it is read
    // first.
    if (!reader.error.isEmpty()) {
        if (error)
            *error = reader.error;
        return std::nullopt;
    }
    return result;
}
