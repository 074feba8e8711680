/*
 * Tests the property list reader and writer in XML and binary form. Every supported value must
 * round-trip with its type, and a file is replaced only when a write succeeds. Unsupported values,
 * malformed data, too-deep nesting and oversized input must all be refused with an error message.
 * Helpers build binary lists by hand from an object table, a 4-byte offset table and a 32-byte
 * trailer, so tests can feed references, cycles and sharing the writer would never produce.
 * normalized is checked to refuse what write refuses and to give the types reading gives.
 */
#include "platform/OQPropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QtEndian>
#include <gtest/gtest.h>
#include <limits>

namespace {

using Format = OQPropertyList::Format;

QDateTime utc(int year, int month, int day, int hour, int minute, int second, int msec = 0)
{
    // Dates are made in Qt::UTC so the timeSpec check after reading compares like with like.
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec), Qt::UTC);
}

// One value of every type, at the edges of its range, with whole-second dates (XML keeps seconds).
QVariantMap everyType()
{
    // The integers cover both ends of qint64 and two values that only fit in quint64, so reading
    // must choose between signed and unsigned storage per value.
    return {
        { QStringLiteral("string"), QStringLiteral("Grüße <&> \"quoted\" 😀") },
        { QStringLiteral("empty string"), QString() },
        { QStringLiteral("yes"), true },
        { QStringLiteral("no"), false },
        { QStringLiteral("zero"), qint64(0) },
        { QStringLiteral("minus one"), qint64(-1) },
        { QStringLiteral("int64 min"), std::numeric_limits<qint64>::min() },
        { QStringLiteral("int64 max"), std::numeric_limits<qint64>::max() },
        { QStringLiteral("just above int64"), quint64(std::numeric_limits<qint64>::max()) + 1 },
        { QStringLiteral("uint64 max"), std::numeric_limits<quint64>::max() },
        { QStringLiteral("pi"), 3.141592653589793 },
        { QStringLiteral("tiny"), -1e-300 },
        { QStringLiteral("date"), utc(2024, 2, 29, 23, 59, 58) },
        { QStringLiteral("date before 2001"), utc(1969, 7, 20, 20, 17, 40) },
        { QStringLiteral("data"), QByteArray("\x00\x01\xfe\xff", 4) },
        { QStringLiteral("empty data"), QByteArray() },
        { QStringLiteral("empty array"), QVariantList() },
        { QStringLiteral("empty dictionary"), QVariantMap() },
        { QStringLiteral("nested"),
            QVariantList { QVariantMap { { QStringLiteral("a"), QVariantList { qint64(1), QStringLiteral("two") } } },
                QVariantList {} } },
    };
}

// Each TEST_P below runs once per format listed at the instantiation, Xml and Binary.
class OQPropertyListFormatTest : public ::testing::TestWithParam<Format> { };

TEST_P(OQPropertyListFormatTest, EveryTypeRoundTripsWithItsType)
{
    QString error;
    // write gives an empty optional on failure and fills error, which the assertion message
    // prints.
    const auto bytes = OQPropertyList::write(everyType(), GetParam(), &error);
    ASSERT_TRUE(bytes) << error.toStdString();
    const auto back = OQPropertyList::read(*bytes, &error);
    ASSERT_TRUE(back) << error.toStdString();
    // QVariant equality compares numbers across numeric types, so the exact types of the edge
    // values are checked one by one below.
    EXPECT_EQ(back->toMap(), everyType());

    const QVariantMap map = back->toMap();
    EXPECT_EQ(map[QStringLiteral("int64 min")].typeId(), QMetaType::LongLong);
    EXPECT_EQ(map[QStringLiteral("minus one")].typeId(), QMetaType::LongLong);
    // uint64 max must come back unsigned while minus one stays signed, though both share the same
    // 64-bit pattern.
    EXPECT_EQ(map[QStringLiteral("uint64 max")].typeId(), QMetaType::ULongLong);
    EXPECT_EQ(map[QStringLiteral("yes")].typeId(), QMetaType::Bool);
    EXPECT_EQ(map[QStringLiteral("data")].typeId(), QMetaType::QByteArray);
    EXPECT_EQ(map[QStringLiteral("date")].toDateTime().timeSpec(), Qt::UTC);
}

TEST_P(OQPropertyListFormatTest, FileRoundTripReplacesTheOldContents)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.plist"));
    // A different small file is written first, so the second write must replace it rather than
    // merge with it.
    ASSERT_TRUE(OQPropertyList::writeFile(QVariantMap { { QStringLiteral("old"), true } }, path, GetParam()));
    QString error;
    ASSERT_TRUE(OQPropertyList::writeFile(everyType(), path, GetParam(), &error)) << error.toStdString();
    EXPECT_EQ(OQPropertyList::readFile(path)->toMap(), everyType());

    // A value that cannot be written leaves the file as it was.
    EXPECT_FALSE(OQPropertyList::writeFile(
        QVariantMap { { QStringLiteral("bad"), QUrl(QStringLiteral("https://example.com")) } }, path, GetParam()));
    // The refused write must leave the previous contents readable and unchanged.
    EXPECT_EQ(OQPropertyList::readFile(path)->toMap(), everyType());
}

// The name generator gives suffixes such as FileRoundTripReplacesTheOldContents/Xml, so a failure
// names its format.
INSTANTIATE_TEST_SUITE_P(Formats, OQPropertyListFormatTest, ::testing::Values(Format::Xml, Format::Binary),
    [](const auto& info) { return info.param == Format::Xml ? "Xml" : "Binary"; });

TEST(OQPropertyList, BinaryKeepsMillisecondsAndXmlSeconds)
{
    for (const QDateTime& date :
        { utc(2031, 5, 6, 7, 8, 9, 123), utc(1990, 1, 2, 3, 4, 5, 1), utc(2000, 12, 31, 23, 59, 59, 500) }) {
        // Binary must keep milliseconds exactly. XML only has to land within a second, so a time
        // ending 09.123 may read back 123 ms off, which is under the 1000 allowed.
        const auto binary = OQPropertyList::read(*OQPropertyList::write(date, Format::Binary));
        EXPECT_EQ(binary->toDateTime(), date) << date.toString(Qt::ISODateWithMs).toStdString();
        const auto xml = OQPropertyList::read(*OQPropertyList::write(date, Format::Xml));
        EXPECT_LT(qAbs(xml->toDateTime().msecsTo(date)), 1000) << date.toString(Qt::ISODateWithMs).toStdString();
    }
}

TEST(OQPropertyList, ValuesThatCannotBeWrittenAreRefusedWithAReason)
{
    // Each case must fail to write with a non-empty reason, and normalized must refuse it too, so
    // the two agree on what is storable.
    const struct {
        const char* what;
        QVariant value;
    } cases[] = {
        { "unsupported type", QUrl(QStringLiteral("https://example.com")) },
        { "empty value", QVariant() },
        { "empty value inside a dictionary", QVariantMap { { QStringLiteral("a"), QVariant() } } },
        { "NUL in a string", QString::fromUtf8("a\0b", 3) },
        { "NUL in a key", QVariantMap { { QString::fromUtf8("a\0b", 3), true } } },
        { "invalid date", QDateTime() },
        { "date after 2069", utc(2070, 1, 1, 0, 0, 0) },
        { "date before 1932", utc(1932, 1, 1, 0, 0, 0) },
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(OQPropertyList::write(c.value, Format::Xml, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
        EXPECT_FALSE(OQPropertyList::normalized(c.value)) << c.what;
    }
}

TEST(OQPropertyList, NormalizedGivesTheTypesReadingGives)
{
    // int, unsigned int, QStringList and QVariantHash are types reading never produces, so
    // normalized must convert each of them.
    QVariantHash hash { { QStringLiteral("n"), 3 }, { QStringLiteral("list"), QStringList { QStringLiteral("x") } },
        { QStringLiteral("u"), 7u } };
    const auto value = OQPropertyList::normalized(hash);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->typeId(), QMetaType::QVariantMap);
    EXPECT_EQ(value->toMap()[QStringLiteral("n")].typeId(), QMetaType::LongLong);
    // The small unsigned 7u comes out as LongLong, like the signed 3.
    EXPECT_EQ(value->toMap()[QStringLiteral("u")].typeId(), QMetaType::LongLong);
    EXPECT_EQ(value->toMap()[QStringLiteral("list")].typeId(), QMetaType::QVariantList);
}

QByteArray bigEndian(quint32 value)
{
    // Writes the value most significant byte first, so 1 becomes 00 00 00 01.
    QByteArray bytes(4, 0);
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A binary property list of the given objects (object 0 at the top), with 4-byte offsets and references.
QByteArray binaryPlist(const QList<QByteArray>& objects)
{
    // Objects follow the 8-byte header, so the first object's offset is always 8.
    QByteArray data("bplist00");
    QList<quint32> offsets;
    for (const QByteArray& object : objects) {
        offsets.append(quint32(data.size()));
        data.append(object);
    }
    // The offset table starts right after the last object, and the trailer records that position.
    const quint64 tableOffset = quint64(data.size());
    for (quint32 offset : offsets)
        data.append(bigEndian(offset));
    // In the trailer, bytes 6 and 7 set offset and reference sizes to 4, bytes 8 to 15 hold the
    // object count, and bytes 24 to 31 hold the table offset. Bytes 16 to 23 stay zero, naming
    // object 0 as the top. For one empty array the total is 8 + 6 + 4 + 32 = 50 bytes.
    QByteArray trailer(32, 0);
    trailer[6] = 4;
    trailer[7] = 4;
    qToBigEndian(quint64(objects.size()), trailer.data() + 8);
    qToBigEndian(tableOffset, trailer.data() + 24);
    return data + trailer;
}

QByteArray arrayOf(const QList<quint32>& references)
{
    // Two marker bytes, then a 4-byte count and one 4-byte reference per element, so arrayOf({ 7
    // }) is 10 bytes.
    QByteArray object = QByteArray("\xAF\x12", 2) + bigEndian(quint32(references.size()));
    for (quint32 reference : references)
        object.append(bigEndian(reference));
    return object;
}

// Arrays nested `depth` deep: object i holds `fanOut` references to object i + 1.
QByteArray nestedBinary(int depth, int fanOut = 1)
{
    QList<QByteArray> objects;
    // With fanOut 2, each level references the next twice. The file grows linearly with depth
    // while the expanded tree doubles at every level.
    for (int i = 0; i < depth - 1; ++i)
        objects.append(arrayOf(QList<quint32>(fanOut, quint32(i + 1))));
    objects.append(arrayOf({}));
    return binaryPlist(objects);
}

QByteArray nestedXml(int depth)
{
    // depth arrays wrapped around a single true, so nestedXml(3) holds three arrays.
    return "<plist>" + QByteArray("<array>").repeated(depth) + "<true/>" + QByteArray("</array>").repeated(depth)
        + "</plist>";
}

int depthOf(const QVariant& value)
{
    int depth = 0;
    // Follows the first element of each list, counting lists. An empty innermost list counts, and
    // value(0) then gives an invalid variant that ends the loop.
    for (QVariant v = value; v.typeId() == QMetaType::QVariantList; v = v.toList().value(0))
        ++depth;
    return depth;
}

TEST(OQPropertyList, NestingUpToTheLimitReadsAndBeyondIsRefused)
{
    // The default limits are the ones read() uses when none are passed.
    const int limit = OQPropertyListLimits {}.maxDepth;
    const struct {
        const char* what;
        QByteArray data;
        bool accepted;
    } cases[] = {
        { "xml at the limit", nestedXml(limit), true },
        { "xml one past the limit", nestedXml(limit + 1), false },
        { "xml far past the limit", nestedXml(200000), false },
        { "binary at the limit", nestedBinary(limit), true },
        { "binary one past the limit", nestedBinary(limit + 1), false },
        { "binary far past the limit", nestedBinary(200000), false },
    };
    for (const auto& c : cases) {
        QString error;
        const auto value = OQPropertyList::read(c.data, &error);
        EXPECT_EQ(value.has_value(), c.accepted) << c.what << ": " << error.toStdString();
        if (value) {
            // An accepted document must come back at its full depth, not cut short.
            EXPECT_EQ(depthOf(*value), limit) << c.what;
        }
    }

    // The empty list wrapped limit times is limit + 1 lists deep, one past what reading accepts,
    // so write must refuse it too.
    QVariant tooDeep = QVariantList {};
    for (int i = 0; i < limit; ++i)
        tooDeep = QVariantList { tooDeep };
    EXPECT_FALSE(OQPropertyList::write(tooDeep));
}

TEST(OQPropertyList, MalformedDataIsAnErrorNotACrash)
{
    const struct {
        const char* what;
        QByteArray data;
    } cases[] = {
        { "empty", QByteArray() },
        { "text", "not a property list" },
        { "json", "{\"a\": 1}" },
        { "unterminated xml", "<plist><array><string>x</string>" },
        { "mismatched tags", "<plist><array></dict></plist>" },
        { "unknown element", "<plist><array><unknown/></array></plist>" },
        { "binary magic only", "bplist00" },
        { "binary with a garbage trailer", "bplist00" + QByteArray(64, '\xff') },
        { "binary referencing a missing object", binaryPlist({ arrayOf({ 7 }) }) },
        { "binary array containing itself", binaryPlist({ arrayOf({ 0 }) }) },
        { "binary dictionary keyed by a number",
            binaryPlist({ "\xD1" + bigEndian(1) + bigEndian(2), QByteArray("\x10\x05", 2), QByteArray("\x09", 1) }) },
        // libplist would abort on an assertion reading it.
        { "binary dictionary key with a NUL character",
            binaryPlist(
                { "\xD1" + bigEndian(1) + bigEndian(2), QByteArray("\x62\x00a\x00\x00", 5), QByteArray("\x09", 1) }) },
        // 2^60 values once expanded: refused from its structure instead of being built.
        { "binary sharing one object exponentially", nestedBinary(60, 2) },
    };
    for (const auto& c : cases) {
        QString error;
        // Each case must fail and explain why, since an empty message would hide which check
        // refused it.
        EXPECT_FALSE(OQPropertyList::read(c.data, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

TEST(OQPropertyList, DataOverTheSizeLimitIsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.plist"));
    // 4096 bytes in the default format give a file size the limits below are set around.
    const QVariant value = QByteArray(4096, 'x');
    ASSERT_TRUE(OQPropertyList::writeFile(value, path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();

    OQPropertyListLimits small;
    // A limit one byte under the real size must refuse the data both from memory and from the
    // file, with a message containing "larger than".
    small.maxBytes = data.size() - 1;
    QString error;
    EXPECT_FALSE(OQPropertyList::read(data, &error, small));
    EXPECT_TRUE(error.contains(QStringLiteral("larger than"))) << error.toStdString();
    EXPECT_FALSE(OQPropertyList::readFile(path, &error, small));
    EXPECT_TRUE(error.contains(QStringLiteral("larger than"))) << error.toStdString();

    // A limit equal to the size is accepted, so the limit is inclusive.
    small.maxBytes = data.size();
    EXPECT_EQ(OQPropertyList::readFile(path, &error, small), value);
    EXPECT_FALSE(OQPropertyList::readFile(dir.filePath(QStringLiteral("missing.plist")), &error));
}

}
