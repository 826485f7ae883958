/*
 * Takes property lists through PropertyList::toData and fromData in XML and binary form, and
 * through its file functions. Valid values must come back with their content, while damaged bytes,
 * too deep nesting and NUL characters must give an invalid QVariant and an error text. Several
 * tests build good bytes first and then spoil them, so that a refusal can be tied to one cause.
 * The last two look at replacing a file, with room on the disk and without.
 */
#include "FullDisk.h"
#include "LogCapture.h"
#include "PropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <gtest/gtest.h>

TEST(PropertyList, RoundTripsEveryValueTypeInBothFormats)
{
    // The values sit where formats tend to lose something: 10000000000 does not fit in 32 bits,
    // the text leaves ASCII, and the data starts with a zero byte, so its length of 3 is given
    // explicitly.
    const QVariantMap value{
        {QStringLiteral("bool"), true},
        {QStringLiteral("int"), qint64(1000)},
        {QStringLiteral("negative"), qint64(-1)},
        {QStringLiteral("big"), qint64(10000000000LL)},
        {QStringLiteral("real"), 2.5},
        {QStringLiteral("string"), QStringLiteral("1024.0 – ünïcode")},
        {QStringLiteral("date"), QDateTime(QDate(2026, 3, 29), QTime(1, 30, 15), QTimeZone::utc())},
        {QStringLiteral("data"), QByteArray("\x00\x01\xff", 3)},
        {QStringLiteral("array"), QVariantList{qint64(1), QStringLiteral("two")}},
        {QStringLiteral("dict"), QVariantMap{{QStringLiteral("label"), QStringLiteral("1st")},
                                             {QStringLiteral("value"), qint64(1)}}},
    };
    for (auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
        QString error;
        const QByteArray bytes = PropertyList::toData(value, format, &error);
        ASSERT_FALSE(bytes.isEmpty()) << error.toStdString();
        const QVariantMap back = PropertyList::fromData(bytes, &error).toMap();
        // The type id is compared because a conversion would hide a change of type: an integer 1
        // also converts to true, and the text "2.5" to a double.
        EXPECT_EQ(back.value("bool").typeId(), QMetaType::Bool);
        EXPECT_EQ(back.value("int").toLongLong(), 1000);
        EXPECT_EQ(back.value("negative").toLongLong(), -1);
        EXPECT_EQ(back.value("big").toLongLong(), 10000000000LL);
        EXPECT_DOUBLE_EQ(back.value("real").toDouble(), 2.5);
        EXPECT_EQ(back.value("real").typeId(), QMetaType::Double);
        EXPECT_EQ(back.value("string").toString(), value.value("string").toString());
        EXPECT_EQ(back.value("date").toDateTime(), value.value("date").toDateTime());
        EXPECT_EQ(back.value("data").toByteArray(), QByteArray("\x00\x01\xff", 3));
        EXPECT_EQ(back.value("array").toList().size(), 2);
        EXPECT_EQ(back.value("dict").toMap().value("label").toString(), QStringLiteral("1st"));
    }
}

TEST(PropertyList, GarbageIsAnErrorNotACrash)
{
    const QList<QByteArray> inputs{QByteArray(), QByteArray("garbage"), QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key>"),
                                   QByteArray("bplist00\x01\x02\x03", 11), QByteArray(4096, '\xff')};
    // The error string is new in each pass, so a message from an earlier input cannot satisfy the
    // check for a later one.
    for (const QByteArray &input : inputs) {
        QString error;
        EXPECT_FALSE(PropertyList::fromData(input, &error).isValid());
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(PropertyList, NestingUpToTheLimitIsReadAndDeeperIsRefusedInBothFormats)
{
    // Depth counts the lists around the text: 1 gives a list holding "leaf", and 3 gives that list
    // inside two more.
    auto nestedList = [](int depth) {
        QVariant value = QVariantList{QStringLiteral("leaf")};
        for (int i = 1; i < depth; ++i)
            value = QVariantList{value};
        return value;
    };
    for (const auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
        QString error;
        const QVariant atLimit = PropertyList::fromData(PropertyList::toData(nestedList(PropertyList::MaximumDepth), format), &error);
        EXPECT_TRUE(atLimit.isValid()) << error.toStdString();
        const QVariant over = PropertyList::fromData(PropertyList::toData(nestedList(PropertyList::MaximumDepth + 1), format), &error);
        EXPECT_FALSE(over.isValid());
        // The wording is checked as well, since an invalid result alone could also come from empty
        // or malformed bytes.
        EXPECT_TRUE(error.contains(QStringLiteral("nested deeper"))) << error.toStdString();
    }
    // Empty containers do not count as levels; text that only looks like tags does not either.
    const QByteArray flat = "<?xml version=\"1.0\"?><plist><array>" + QByteArray("<array/><dict/>").repeated(5000) +
                            "<string>&lt;array&gt;</string></array></plist>";
    // 5000 repeats of two empty containers make 10000 elements, and the string with the escaped
    // tags is one more, all directly in the outer array.
    EXPECT_EQ(PropertyList::fromData(flat).toList().size(), 10001);
}

TEST(PropertyList, ANulInABinaryTextOrKeyIsRefused)
{
    // Short and long texts (the length in its own field), ASCII and UTF-16, values and keys.
    for (const QString &text : {QStringLiteral("abcdefgh"), QStringLiteral("abcdefgh").repeated(4),
                                QStringLiteral("\u00e9bcdefgh"), QStringLiteral("\u00e9bcdefgh").repeated(4)}) {
        for (const bool inKey : {false, true}) {
            SCOPED_TRACE(text.toStdString() + (inKey ? " as a key" : " as a value"));
            const QVariantMap value = inKey ? QVariantMap{{text, qint64(1)}} : QVariantMap{{"k", text}};
            QByteArray data = PropertyList::toData(value, PropertyList::Format::Binary);
            // The bytes must be readable before they are altered, so that the refusal below can
            // only come from the NUL.
            ASSERT_TRUE(PropertyList::fromData(data).isValid());
            // The binary format stores ASCII text with one byte a character and other text as
            // big-endian UTF-16, so the leading é decides which byte pattern to search for.
            const bool wide = text.front() != QLatin1Char('a');
            const QByteArray bcd = wide ? QByteArray("\0b\0c\0d", 6) : QByteArray("bcd");
            const qsizetype at = data.indexOf(bcd);
            ASSERT_GE(at, 0);
            // In UTF-16 the match is 00 62 00 63 00 64, and offset 3 is the 63 of the "c"; its
            // high byte is zero already. In ASCII the match is 62 63 64, and the "c" is at offset
            // 1. The length stays the same, so the rest of the file still fits together.
            data[at + (wide ? 3 : 1)] = '\0'; // the "c" becomes a NUL
            QString error;
            EXPECT_FALSE(PropertyList::fromData(data, &error).isValid());
            EXPECT_TRUE(error.contains(QStringLiteral("NUL"))) << error.toStdString();
        }
    }
}

TEST(PropertyList, AtomicWriteReplacesTheFileWhole)
{
    const QString path = TestSupport::tempPath("plist") + "/a.plist";
    ASSERT_TRUE(PropertyList::writeFileAtomically(path, QVariantMap{{"k", qint64(1)}}));
    ASSERT_TRUE(PropertyList::writeFileAtomically(path, QVariantMap{{"k", qint64(2)}}));
    EXPECT_EQ(PropertyList::readFile(path).toMap().value("k").toLongLong(), 2);
}

// A disk that fills up between the open and the last byte: the settings that
// were there stay whole (QSaveFile alone would put an empty file in place).
TEST(PropertyList, AtomicWriteOnAFullDiskKeepsTheOldFile)
{
    FullDisk disk(TestSupport::tempPath("plist-full") + "/disk");
    if (!disk.available())
        GTEST_SKIP() << "needs root: mounts a small tmpfs that the test fills";
    const QString path = disk.path() + "/a.plist";
    // This has to come before the disk is filled: it puts the old value in place that the failed
    // write must leave alone.
    ASSERT_TRUE(PropertyList::writeFileAtomically(path, QVariantMap{{"k", qint64(1)}}));
    ASSERT_TRUE(disk.fill());
    QString error;
    EXPECT_FALSE(PropertyList::writeFileAtomically(path, QVariantMap{{"k", qint64(2)}, {"more", QString(200, 'x')}},
                                                   PropertyList::Format::Xml, &error));
    EXPECT_TRUE(error.contains("No space left")) << error.toStdString();
    EXPECT_EQ(PropertyList::readFile(path).toMap().value("k").toLongLong(), 1);
    // One of the two is a.plist itself. Hidden files are listed too, so that a leftover with a
    // leading dot would be counted.
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file is left";
}
