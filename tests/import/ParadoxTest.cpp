/*
 * Tests reading legacy Paradox tables through ParadoxSource and copying them into a KIRO table.
 * Each test first has the fixture write CUSTOMER.DB and its memo file into a temporary folder. The
 * first test checks field names, converted values, the skipped deleted record and the row label.
 * The second corrupts copies of those bytes in several ways and expects an ImportError naming the
 * file and the fault. The third maps fields by equal names and runs ImportCopy into a new KIRO
 * table.
 */
#include "db/Connection.h"
#include "db/Query.h"
#include "import/ImportCopy.h"
#include "import/KiroDestination.h"
#include "import/ParadoxTable.h"
#include "ParadoxFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using namespace kiro;
using namespace kiro::import;
using kiro::test::writeCustomers;


TEST(ImportParadox, ALegacyTableReadsWithItsTypesCodePageAndMemos)
{
    QTemporaryDir dir;
    writeCustomers(dir.path());
    // Only the table's base name is listed, as it was written; the memo file CUSTOMER.MB does not
    // appear as a table of its own.
    EXPECT_EQ(ParadoxTable::tablesIn(dir.path()), QStringList{QStringLiteral("CUSTOMER")});

    // The name is given in lower case while the file on disk is CUSTOMER.DB, so the lookup must
    // not depend on case.
    ParadoxSource source(dir.path(), QStringLiteral("customer"));
    EXPECT_EQ(source.fieldNames(), (QStringList{QStringLiteral("Name"), QStringLiteral("Turnover"), QStringLiteral("Since"),
                                                QStringLiteral("Active"), QStringLiteral("Notes")}));
    // The fixture writes three customers and then deletes the second, which leaves two.
    ASSERT_EQ(source.recordCount(), 2) << "the deleted record is skipped";
    source.first();
    EXPECT_EQ(source.value(QStringLiteral("Name")).toText(), QStringLiteral("Ærø Pumper A/S"));
    EXPECT_EQ(source.value(QStringLiteral("Turnover")).kind, ImportValue::Kind::Number);
    EXPECT_DOUBLE_EQ(source.value(QStringLiteral("Turnover")).value.toDouble(), 1234.5);
    // The fixture stores the date as a day number, so 1998-03-05 must come back as the same
    // calendar day, read as a date-time.
    EXPECT_EQ(source.value(QStringLiteral("Since")).value.toDateTime().date(), QDate(1998, 3, 5));
    EXPECT_EQ(source.value(QStringLiteral("Active")).value, QVariant(true));
    EXPECT_EQ(source.value(QStringLiteral("Notes")).toText(),
              QStringLiteral("Long memo about the customer, kept in the memo file."));
    source.next();
    EXPECT_EQ(source.value(QStringLiteral("Name")).toText(), QStringLiteral("Société Générale"));
    // Year 1 is the earliest date the fixture writes, and it must convert without shifting.
    EXPECT_EQ(source.value(QStringLiteral("Since")).value.toDateTime().date(), QDate(1, 1, 1));
    EXPECT_EQ(source.value(QStringLiteral("Notes")).toText(), QStringLiteral("Café"));
    // The label counts only the records that are read. The third record written is therefore
    // record 2 once the deleted one is skipped.
    EXPECT_EQ(source.rowLabel(), QStringLiteral("record 2 (Name Société Générale)"));
    source.next();
    EXPECT_TRUE(source.atEnd());
}

TEST(ImportParadox, DamagedTablesAreRefusedBeforePxlibSeesThem)
{
    QTemporaryDir dir;
    const QString good = writeCustomers(dir.path());
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();

    struct Case {
        const char* name;
        QByteArray content;
        bool withMemo;
        const char* says;
    };
    // Four header bytes are set to a very large value, and the reader must refuse the file with a
    // message about what it claims.
    QByteArray huge = bytes;
    huge[0x06] = '\xff';
    huge[0x07] = '\xff';
    huge[0x08] = '\xff';
    huge[0x09] = '\x0f';
    // The first two bytes are cleared; this case expects a message about the record size.
    QByteArray zeroRecordSize = bytes;
    zeroRecordSize[0] = 0;
    zeroRecordSize[1] = 0;
    // Found by fuzzing: pxlib follows a looping block chain for ever, and
    // spends minutes on a table claiming encryption.
    QByteArray loop = bytes;
    // The header size is read little-endian from bytes 2 and 3; bytes 0x00 0x08 give 2048. The
    // first block begins at that offset.
    const int headerSize = quint8(bytes[2]) | quint8(bytes[3]) << 8;
    loop[headerSize] = 1; // block 1's next block is block 1
    loop[headerSize + 1] = 0;
    QByteArray locked = bytes;
    locked[0x25] = '\x5a';
    const Case cases[] = {
        {"LOOP", loop, true, "not linked soundly"},
        {"LOCKED", locked, true, "password-protected"},
        {"CUT", bytes.left(bytes.size() / 2), true, "cut short"},
        {"HUGE", huge, true, "claims"},
        {"RECSIZE", zeroRecordSize, true, "record size"},
        {"TINY", bytes.left(40), true, "too short"},
        {"TEXT", QByteArray("Name;Turnover\nA;1\n").repeated(20), true, "not"},
        {"NOMEMO", bytes, false, "memo file NOMEMO.MB"},
    };
    // Each case gets its own subfolder and a file named after the case, so the message can be
    // checked for that name. The memo file is copied beside it unless the case is about a missing
    // memo.
    for (const Case& c : cases) {
        QDir().mkpath(dir.filePath(QString::fromLatin1(c.name)));
        const QString sub = dir.filePath(QString::fromLatin1(c.name));
        QFile out(sub + QStringLiteral("/%1.DB").arg(QString::fromLatin1(c.name)));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.content);
        out.close();
        if (c.withMemo)
            QFile::copy(dir.filePath(QStringLiteral("CUSTOMER.MB")), sub + QStringLiteral("/%1.MB").arg(QString::fromLatin1(c.name)));
        // Construction must throw. If it returns, the damaged table was accepted.
        try {
            ParadoxSource source(sub, QString::fromLatin1(c.name));
            ADD_FAILURE() << c.name << " was read";
        } catch (const ImportError& e) {
            // The message must name the file or the table, and must also contain the case's own
            // phrase.
            EXPECT_TRUE(e.message().contains(QStringLiteral("%1.DB").arg(QString::fromLatin1(c.name))) ||
                        e.message().contains(QString::fromLatin1(c.name)))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.says))) << c.name << ": " << e.message().toStdString();
        }
    }
}

TEST(ImportParadox, EqualNamesMapAndTheCopyLandsInAKiroTable)
{
    QTemporaryDir legacy, kiroDir;
    writeCustomers(legacy.path());
    {
        db::Connection c;
        c.open(kiroDir.path(), db::Connection::OpenMode::CreateIfMissing);
        c.createTable({QStringLiteral("Customers"),
                       {db::FieldDef::text(QStringLiteral("NAME"), 40), db::FieldDef::dateTime(QStringLiteral("since")),
                        db::FieldDef::boolean(QStringLiteral("Active")), db::FieldDef::memo(QStringLiteral("Comment")),
                        db::FieldDef::floating(QStringLiteral("Turnover"))},
                       {},
                       {}});
    }
    ParadoxSource source(legacy.path(), QStringLiteral("CUSTOMER"));
    KiroDestination destination(kiroDir.path(), QStringLiteral("Customers"));
    // Names are paired regardless of case, so NAME takes Name and since takes Since. Comment has
    // no source field of that name and is left out, and Notes stays unmapped.
    const FieldMap map = mapEqualNames(destination.fieldNames(), source.fieldNames());
    const FieldMap expected{{QStringLiteral("NAME"), QStringLiteral("Name")},
                            {QStringLiteral("since"), QStringLiteral("Since")},
                            {QStringLiteral("Active"), QStringLiteral("Active")},
                            {QStringLiteral("Turnover"), QStringLiteral("Turnover")}};
    EXPECT_EQ(map, expected);
    ImportCopy copy(source, destination, map);
    ASSERT_EQ(copy.run(), ImportCopy::Outcome::Done) << copy.error().message().toStdString();
    db::Query q(destination.connection(), QStringLiteral("SELECT NAME, since, Active FROM Customers ORDER BY NAME"));
    q.open();
    EXPECT_EQ(q.value(QStringLiteral("NAME")).toString(), QStringLiteral("Société Générale"));
    q.next();
    EXPECT_EQ(q.value(QStringLiteral("NAME")).toString(), QStringLiteral("Ærø Pumper A/S"));
    // The date column reads back as text that starts with the ISO date.
    EXPECT_TRUE(q.value(QStringLiteral("since")).toString().startsWith(QStringLiteral("1998-03-05")));
}
