/*
 * Converts between QVariant trees and property lists in binary or XML form, with libplist doing
 * the parsing and writing. Reading goes through a check of the raw bytes, then the library's
 * parser, then a recursive copy into Qt values; writing builds a node tree and serialises it. The
 * raw checks come first because some input must not reach the parser at all. A failure anywhere
 * refuses the whole document: readers return an invalid QVariant, writers empty bytes or false,
 * with the reason in the optional error string. Every node tree is freed before its function
 * returns, as the results are copies.
 */
#include "PropertyList.h"

#include "AtomicFileWrite.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <plist/plist.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

namespace {
// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
const qint64 referenceDateUnixSeconds = 978307200;

// Builds the tree from the leaves up and hands it to the caller, who must free it. One unsupported
// value deep inside makes each enclosing call return null, and the error names the type of that
// value.
plist_t toNode(const QVariant &value, QString *error)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::Char:
    case QMetaType::SChar:
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::UChar:
        return plist_new_uint(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 ms = value.toDateTime().toMSecsSinceEpoch() - referenceDateUnixSeconds * 1000;
        qint64 sec = ms / 1000;
        qint64 usec = (ms % 1000) * 1000;
        // Division truncates towards zero, so a time before 2001 can leave a negative remainder.
        // For -1500 ms, sec is -1 and usec -500000; borrowing one second gives -2 and 500000,
        // which is the same moment with a positive fraction.
        if (usec < 0) {
            usec += 1000000;
            sec -= 1;
        }
        return plist_new_date(int32_t(sec), int32_t(usec));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t array = plist_new_array();
        for (const QVariant &item : value.toList()) {
            plist_t node = toNode(item, error);
            if (!node) {
                // Items already appended belong to the array and are freed with it.
                plist_free(array);
                return nullptr;
            }
            plist_array_append_item(array, node);
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            plist_t node = toNode(it.value(), error);
            if (!node) {
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, it.key().toUtf8().constData(), node);
        }
        return dict;
    }
    default:
        if (error)
            *error = QStringLiteral("value of type %1 is not a property-list value").arg(value.typeName());
        return nullptr;
    }
}

// A failure to read a node: the whole property list is refused.
struct ReadFailure {
    // Empty means no failure so far; the container loops test it to stop early.
    QString reason;
};

// Copies a node and all below it into Qt values. On failure the reason is set and the loops of all
// enclosing containers end; the half-filled result that comes back is thrown away by fromData.
QVariant fromNode(plist_t node, int depth, ReadFailure *failure)
{
    const plist_type type = plist_get_node_type(node);
    // The root has depth 0, so containers pass at depths 0 to MaximumDepth - 1. Plain values are
    // not limited and may sit one level below the last container.
    if ((type == PLIST_ARRAY || type == PLIST_DICT) && depth >= PropertyList::MaximumDepth) {
        failure->reason = QStringLiteral("nested deeper than %1 levels").arg(PropertyList::MaximumDepth);
        return QVariant();
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return QVariant(b != 0);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // The 64 bits are read as signed: 18446744073709551615 comes out as -1, the same bits
        // toNode stores for -1.
        return QVariant(qint64(v));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return QVariant(v);
    }
    case PLIST_STRING: {
        // Read with its length: a NUL inside is refused, not cut short.
        uint64_t length = 0;
        const char *s = plist_get_string_ptr(node, &length);
        if (s && std::memchr(s, 0, size_t(length))) {
            failure->reason = QStringLiteral("a string holds a NUL character");
            return QVariant();
        }
        return QVariant(s ? QString::fromUtf8(s, qsizetype(length)) : QString());
    }
    case PLIST_KEY: {
        char *s = nullptr;
        plist_get_key_val(node, &s);
        const QString text = s ? QString::fromUtf8(s) : QString();
        // Unlike the string pointer above, which stays the node's own, this text is a copy that
        // the caller has to free.
        std::free(s);
        return QVariant(text);
    }
    case PLIST_DATA: {
        char *bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        QByteArray data(bytes, qsizetype(length));
        std::free(bytes);
        return QVariant(data);
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Undoes the shift in toNode: sec -2 and usec 500000 give 978307198500 ms, which is 1500
        // ms before the reference date. Fractions below a millisecond are dropped.
        const qint64 ms = (qint64(sec) + referenceDateUnixSeconds) * 1000 + usec / 1000;
        return QVariant(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        for (uint32_t i = 0; i < count && failure->reason.isEmpty(); ++i)
            list.append(fromNode(plist_array_get_item(node, i), depth + 1, failure));
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        char *key = nullptr;
        plist_t item = nullptr;
        while (failure->reason.isEmpty()) {
            // A null item marks the end. The key is a fresh copy at each step and must be freed,
            // while the item still belongs to the dictionary.
            plist_dict_next_item(node, it, &key, &item);
            if (!item) {
                std::free(key);
                break;
            }
            map.insert(QString::fromUtf8(key ? key : ""), fromNode(item, depth + 1, failure));
            std::free(key);
            key = nullptr;
        }
        std::free(it);
        return QVariant(map);
    }
    case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        // A UID becomes a plain integer, so writing the value again gives an integer node and not
        // a UID.
        return QVariant(qint64(v));
    }
    default:
        // No reason is set here: as the root this becomes the "unsupported property-list root"
        // error, while inside a container the invalid value is simply stored.
        return QVariant();
    }
}
// The caller must have checked that all the bytes lie inside the data. At most 8 fit the result;
// the bytes 01 02 give 258.
quint64 bigEndian(const QByteArray &data, qsizetype at, int bytes)
{
    quint64 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | static_cast<unsigned char>(data[at + i]);
    return value;
}

// The library stops the program when a text of a binary property list
// (a key above all) holds a NUL character: the object table is looked
// through for such texts before the data is parsed. What does not look like
// a binary property list is left to the library to refuse.
bool checkBinary(const QByteArray &data, QString *reason)
{
    constexpr qsizetype TrailerSize = 32;
    // True means only that no NUL was found, not that the data is well formed. Anything shorter
    // than the 8-byte header plus the trailer has no object table to look through.
    if (data.size() < 8 + TrailerSize)
        return true;
    const qsizetype trailer = data.size() - TrailerSize;
    const int offsetSize = static_cast<unsigned char>(data[trailer + 6]);
    const quint64 objects = bigEndian(data, trailer + 8, 8);
    const quint64 table = bigEndian(data, trailer + 24, 8);
    // These limits also keep the sums below from wrapping round: the table starts before the
    // trailer, and there cannot be more objects than bytes, since each table entry takes at least
    // one.
    if (offsetSize < 1 || offsetSize > 8 || table >= quint64(trailer) || objects > quint64(trailer))
        return true;
    for (quint64 i = 0; i < objects; ++i) {
        const quint64 entry = table + i * quint64(offsetSize);
        // Later entries lie further on still, so the search can end here.
        if (entry + quint64(offsetSize) > quint64(trailer))
            break;
        const quint64 offset = bigEndian(data, qsizetype(entry), offsetSize);
        if (offset >= quint64(trailer))
            continue;
        // The high half of the marker is the kind of object and the low half its length: 0x53 is
        // an ASCII text of 3 characters that starts at the next byte.
        const unsigned char marker = static_cast<unsigned char>(data[qsizetype(offset)]);
        const int type = marker >> 4;
        if (type != 5 && type != 6) // ASCII and UTF-16 texts
            continue;
        quint64 length = marker & 0x0f;
        quint64 start = offset + 1;
        // A low half of 15 says that the length follows as an integer object of its own, with a
        // marker 0x1n and 2^n bytes. For 5F 10 14 the length takes one byte and is 20, and the
        // text starts 3 bytes after the marker.
        if (length == 0x0f) {
            if (start >= quint64(trailer))
                continue;
            const unsigned char lengthMarker = static_cast<unsigned char>(data[qsizetype(start)]);
            const int lengthBytes = 1 << (lengthMarker & 0x0f);
            if ((lengthMarker >> 4) != 1 || lengthBytes > 8 || start + 1 + quint64(lengthBytes) > quint64(trailer))
                continue;
            length = bigEndian(data, qsizetype(start + 1), lengthBytes);
            start += 1 + quint64(lengthBytes);
        }
        const quint64 bytes = type == 5 ? length : length * 2;
        // The length is tested by itself first because doubling it can wrap round: 2^63 UTF-16
        // units would give 0 bytes and pass the second test.
        if (length > quint64(trailer) || start + bytes > quint64(trailer))
            continue;
        for (quint64 j = 0; j < length; ++j) {
            // A UTF-16 unit is NUL only when both its bytes are zero; the letter A is 00 41 and
            // passes.
            const bool nul = type == 5 ? data[qsizetype(start + j)] == '\0'
                                       : data[qsizetype(start + 2 * j)] == '\0' && data[qsizetype(start + 2 * j + 1)] == '\0';
            if (nul) {
                *reason = QStringLiteral("a string holds a NUL character");
                return false;
            }
        }
    }
    return true;
}

// The XML reader builds its tree however deep the text nests, and a NUL
// byte is not XML: both are refused before the text is parsed.
bool checkXml(const QByteArray &data, QString *reason)
{
    if (data.contains('\0')) {
        *reason = QStringLiteral("the text holds a NUL byte");
        return false;
    }
    int depth = 0;
    // Only the tags are followed, without building anything: <array><dict> brings the depth to 2,
    // and each closing tag takes one off.
    for (qsizetype i = data.indexOf('<'); i >= 0; i = data.indexOf('<', i + 1)) {
        const bool closing = i + 1 < data.size() && data[i + 1] == '/';
        const qsizetype nameStart = i + (closing ? 2 : 1);
        qsizetype nameEnd = nameStart;
        while (nameEnd < data.size() && std::isalpha(static_cast<unsigned char>(data[nameEnd])))
            ++nameEnd;
        // The name is the whole run of letters, so <dictionary> is not taken for <dict>. A '<' as
        // the last byte gives an empty name, still within the data.
        const QByteArrayView name = QByteArrayView(data).sliced(nameStart, nameEnd - nameStart);
        if (name != QByteArrayView("array") && name != QByteArrayView("dict"))
            continue;
        if (closing) {
            --depth;
            continue;
        }
        const qsizetype end = data.indexOf('>', nameEnd);
        if (end > 0 && data[end - 1] == '/')
            continue; // empty element
        // The same limit as in fromNode: MaximumDepth containers inside one another pass, and one
        // more is refused.
        if (++depth > PropertyList::MaximumDepth) {
            *reason = QStringLiteral("nested deeper than %1 levels").arg(PropertyList::MaximumDepth);
            return false;
        }
    }
    return true;
}
} // namespace

QVariant PropertyList::fromData(const QByteArray &data, QString *error)
{
    plist_t root = nullptr;
    if (data.startsWith("bplist00")) {
        QString reason;
        if (!checkBinary(data, &reason)) {
            if (error)
                *error = QStringLiteral("not a readable property list: ") + reason;
            return QVariant();
        }
        plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    } else {
        // Trimmed only to recognise the format behind leading blanks; the check and the parser get
        // the data as it came. Data that matches neither format leaves root null and is refused
        // below.
        const QByteArray trimmed = data.trimmed();
        if (trimmed.startsWith("<?xml") || trimmed.startsWith("<plist") || trimmed.startsWith("<!DOCTYPE")) {
            QString reason;
            if (!checkXml(data, &reason)) {
                if (error)
                    *error = QStringLiteral("not a readable property list: ") + reason;
                return QVariant();
            }
            plist_from_xml(data.constData(), uint32_t(data.size()), &root);
        }
    }
    if (!root) {
        if (error)
            *error = data.isEmpty() ? QStringLiteral("empty data") : QStringLiteral("not a property list");
        return QVariant();
    }
    ReadFailure failure;
    QVariant result = fromNode(root, 0, &failure);
    // The result holds copies only, so the tree can go before the failure is looked at, and no
    // return below leaks it.
    plist_free(root);
    if (!failure.reason.isEmpty()) {
        if (error)
            *error = QStringLiteral("not a readable property list: ") + failure.reason;
        return QVariant();
    }
    if (!result.isValid() && error)
        *error = QStringLiteral("unsupported property-list root");
    return result;
}

// Empty bytes mean failure, with the error set either by toNode for an unsupported value or here
// when the library produced no output.
QByteArray PropertyList::toData(const QVariant &value, Format format, QString *error)
{
    plist_t root = toNode(value, error);
    if (!root)
        return QByteArray();
    char *out = nullptr;
    uint32_t length = 0;
    if (format == Format::Binary)
        plist_to_bin(root, &out, &length);
    else
        plist_to_xml(root, &out, &length);
    plist_free(root);
    QByteArray bytes(out, qsizetype(length));
    std::free(out);
    if (bytes.isEmpty() && error)
        *error = QStringLiteral("could not serialise the property list");
    return bytes;
}

QVariant PropertyList::readFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return QVariant();
    }
    return fromData(file.readAll(), error);
}

bool PropertyList::writeFileAtomically(const QString &path, const QVariant &value, Format format, QString *error)
{
    const QByteArray bytes = toData(value, format, error);
    // Returns before the folder or the file is touched, so a value that cannot be serialised
    // leaves the existing file as it was.
    if (bytes.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    return AtomicFileWrite::write(path, bytes, error);
}

// Renames the file within its folder and returns the new path, or an empty string when the rename
// failed: a.plist becomes a.plist.corrupt-20240105-093000.
QString PropertyList::moveAside(const QString &path)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".corrupt-") + stamp;
    // The stamp counts whole seconds, so a second file moved within the same one gets -1, the next
    // -2, and earlier copies are kept.
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".corrupt-") + stamp + QStringLiteral("-%1").arg(n);
    if (!QFile::rename(path, target))
        return QString();
    return target;
}
