/*
 * Tests parsing of XML from a byte array with a size cap and two markup modes. Well-formed mode
 * refuses malformed input, and repaired mode accepts what it can mend. Each test folder holds a
 * secret file, a DTD that would define an entity with the same text, and a TCP listener on
 * localhost. External entities point at these. A valid result must show none of their contents in
 * the root's text, and the listener must have received no connection. Invalid results carry an
 * error message and no root element.
 */
#include "platform/OQXmlDocument.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Markup = OQXmlDocument::Markup;

// Passed to every parse. "<r>" plus 4089 letters plus "</r>" is exactly 4096 bytes and accepted.
// The same with 4096 letters is refused.
constexpr qsizetype cap = 4096;

// Ten levels of ten references each: 10^10 copies if anything expanded them.
QByteArray entityBomb()
{
    // Each level from 1 to 10 holds ten references to the level below, built up from l0.
    QByteArray declarations = "<!ENTITY l0 \"lol\">";
    for (int level = 1; level <= 10; ++level) {
        declarations += "<!ENTITY l" + QByteArray::number(level) + " \"";
        for (int copy = 0; copy < 10; ++copy)
            declarations += "&l" + QByteArray::number(level - 1) + ';';
        declarations += "\">";
    }
    // l10 is used both in an attribute and in content, so expansion in either place would show.
    return "<?xml version=\"1.0\"?><!DOCTYPE r [" + declarations + "]><r a=\"&l10;\">&l10;</r>";
}

// One parse and its expected outcome.
struct ParseCase {
    const char* name;
    QByteArray data;
    Markup markup;
    bool valid;
    // The root element's text when valid.
    QString text;
    // Only the cases that carry a DOCTYPE set this.
    bool declaresDocumentType = false;
};

class OQXmlDocumentTest : public ::testing::Test {
protected:
    // The secret file and the DTD's entity both hold "TOPSECRET", so reading either would put that
    // text inside the brackets the cases expect to stay empty.
    void SetUp() override
    {
        ASSERT_TRUE(_folder.isValid());
        QFile secret(secretPath());
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write("TOPSECRET");
        QFile dtd(_folder.filePath(QStringLiteral("outside.dtd")));
        ASSERT_TRUE(dtd.open(QIODevice::WriteOnly));
        dtd.write("<!ENTITY outside \"TOPSECRET\">");
        // Listens on a free port chosen by the system. netUrl names it, so any fetch would show up
        // as a connection.
        ASSERT_TRUE(_listener.listen(QHostAddress::LocalHost));
    }

    QString secretPath() const { return _folder.filePath(QStringLiteral("secret")); }
    QByteArray fileUrl(const QString& name) const { return "file://" + QFile::encodeName(_folder.filePath(name)); }
    QByteArray netUrl() const { return "http://127.0.0.1:" + QByteArray::number(_listener.serverPort()) + "/x"; }

    QList<ParseCase> cases() const
    {
        // An internal DTD subset declaring one entity read from the secret file and one fetched
        // over HTTP.
        const QByteArray external = "<!DOCTYPE r [<!ENTITY file SYSTEM \"" + fileUrl(QStringLiteral("secret"))
            + "\"><!ENTITY net SYSTEM \"" + netUrl() + "\">]>";
        const QByteArray outsideDtd = "<!DOCTYPE r SYSTEM \"" + fileUrl(QStringLiteral("outside.dtd")) + "\">";
        // Repair drops the bare ampersand and closes the open <b>, which leaves two spaces in "a
        // b". The entity bomb is refused when only well-formed input is allowed, but is repaired
        // into an empty text. Empty input and input with no root element fail in either mode.
        return {
            { "well-formed", "<r>one <![CDATA[<two>]]><b>x</b></r>", Markup::WellFormed, true,
                QStringLiteral("one <two>") },
            { "malformed", "<r>a & b<b></r>", Markup::WellFormed, false, {} },
            { "malformed, repaired", "<r>a & b<b></r>", Markup::Repaired, true, QStringLiteral("a  b") },
            { "undeclared namespace", "<r><x:b/></r>", Markup::WellFormed, false, {} },
            { "undeclared entity", "<r>&nope;</r>", Markup::WellFormed, false, {} },
            { "external entities", external + "<r>[&file;&net;]</r>", Markup::WellFormed, true, QStringLiteral("[]"),
                true },
            { "external entities, repaired", external + "<r>[&file;&net;]</r>", Markup::Repaired, true,
                QStringLiteral("[]"), true },
            { "outside DTD", outsideDtd + "<r>[&outside;]</r>", Markup::WellFormed, true, QStringLiteral("[]"), true },
            { "entity bomb", entityBomb(), Markup::WellFormed, false, {} },
            { "entity bomb, repaired", entityBomb(), Markup::Repaired, true, QString(), true },
            { "empty", {}, Markup::Repaired, false, {} },
            { "no root element", "<?xml version=\"1.0\"?>", Markup::Repaired, false, {} },
            { "over the cap", "<r>" + QByteArray(cap, 'a') + "</r>", Markup::Repaired, false, {} },
            { "at the cap", "<r>" + QByteArray(cap - 7, 'a') + "</r>", Markup::WellFormed, true,
                QString(cap - 7, u'a') },
        };
    }

    QTemporaryDir _folder;
    QTcpServer _listener;
};

TEST_F(OQXmlDocumentTest, ReadsOnlyWhatItIsGiven)
{
    for (const ParseCase& testCase : cases()) {
        SCOPED_TRACE(testCase.name);
        // The cap is the last argument that decides validity by size, independent of the markup
        // mode.
        const OQXmlDocument document = OQXmlDocument::parse(testCase.data, cap, testCase.markup);
        ASSERT_EQ(document.isValid(), testCase.valid) << document.error().toStdString();
        if (!testCase.valid) {
            EXPECT_FALSE(document.error().isEmpty());
            EXPECT_EQ(document.rootElement(), nullptr);
            continue;
        }
        EXPECT_EQ(OQXmlDocument::name(document.rootElement()), QStringLiteral("r"));
        EXPECT_EQ(OQXmlDocument::text(document.rootElement()), testCase.text);
        EXPECT_EQ(document.declaresDocumentType(), testCase.declaresDocumentType);
    }
    // Nothing was fetched over the network.
    EXPECT_FALSE(_listener.waitForNewConnection(0));
}

TEST_F(OQXmlDocumentTest, NamesTheSizeItRefuses)
{
    // One byte over the cap; the error must name the cap, 4096.
    const OQXmlDocument document = OQXmlDocument::parse(QByteArray(cap + 1, ' '), cap);
    EXPECT_FALSE(document.isValid());
    EXPECT_TRUE(document.error().contains(QString::number(cap))) << document.error().toStdString();
}

} // namespace
