/*
 * Checks the DOV index: ReindexDOV walks the folder holding a given DOV.PDF and rewrites the DOV
 * table with one Name/Path row per PDF. It reports progress through a callback and counts through
 * DovIndexResult. The DovIndex fixture builds a throwaway library and a database that has only the
 * DOV table. rows() reads the table back in a stable form that does not depend on where the
 * library sits. Further cases cover failures, over-long paths, and the helpers DovName and
 * SameDovFile.
 */
#include "data/Dov.h"

#include "core/AppContext.h"
#include "data/FormData.h"
#include "data/Schema.h"
#include "db/Connection.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/Query.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kiro {
namespace {

// Turns a UTF-8 literal into a QString; every path and SQL text here goes through it.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Creates the parent folders, then writes a tiny file with a PDF header and end marker. A failed
// open ends only this helper, because ASSERT_TRUE returns from the void function, not from the
// calling test.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("%PDF-1.4\n%%EOF\n");
}

// A library of two folder levels under lib/ with DOV.PDF at its top.
class DovIndex : public ::testing::Test {
protected:
    // Each test gets a fresh database holding only the DOV table. The tree mixes PDFs whose
    // extension is spelled in three cases with two non-PDF files that must not be indexed.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(m_dir.path() + s("/db"));
        m_system.open(m_dir.path() + s("/db"), db::Connection::OpenMode::CreateIfMissing);
        for (const db::TableDef& def : schema::systemTables())
            if (def.name == s("DOV"))
                m_system.createTable(def);
        for (const char* file : {"DOV.PDF", "Manual.pdf", "notes.txt", "pumps/ES25_DS.pdf", "pumps/es/MANUAL.PDF",
                                 "pumps/es/Manual.v2.pdf", "seals/deep/SEAL2_DS.Pdf", "seals/deep/readme"})
            touch(lib() + u'/' + s(file));
    }
    QString lib() const { return m_dir.path() + s("/lib"); }
    // Gives "Name = Path" with the temporary folder replaced by "~", sorted by the text after '='
    // so the order is by path. QString compares code units, so "pumps/ES25_DS.pdf" sorts before
    // "pumps/es/...".
    QStringList rows()
    {
        QStringList out;
        db::Query q(m_system, s("SELECT Name, Path FROM DOV"));
        for (q.open(); !q.eof(); q.next())
            out << q.field(0).asString() + s(" = ") + q.field(1).asString().replace(m_dir.path(), s("~"));
        std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
            return a.section(u'=', 1) < b.section(u'=', 1);
        });
        return out;
    }

    QTemporaryDir m_dir;
    db::Connection m_system;
};

TEST_F(DovIndex, EveryPdfOfTheTreeIsIndexedByItsNameWithoutTheLastExtension)
{
    // An old row goes; a folder linked back into the tree is walked once.
    m_system.exec(s("INSERT INTO DOV (Name, Path) VALUES ('Old', '/gone/Old.pdf')"));
    ASSERT_TRUE(QFile::link(lib(), lib() + s("/pumps/es/loop")));
    std::vector<std::pair<int, int>> steps;
    DovIndexResult result;
    ASSERT_TRUE(ReindexDOV(m_system, lib() + s("/DOV.PDF"), [&](int phase, int percent) { steps.push_back({phase, percent}); },
                           &result));
    EXPECT_EQ(rows(), (QStringList{s("DOV = ~/lib/DOV.PDF"), s("Manual = ~/lib/Manual.pdf"),
                                   s("ES25_DS = ~/lib/pumps/ES25_DS.pdf"), s("MANUAL = ~/lib/pumps/es/MANUAL.PDF"),
                                   s("Manual.v2 = ~/lib/pumps/es/Manual.v2.pdf"),
                                   s("SEAL2_DS = ~/lib/seals/deep/SEAL2_DS.Pdf")}));
    // Six PDFs are found: notes.txt and readme are left out, and the loop link adds no rows.
    EXPECT_EQ(result.files, 6);
    EXPECT_EQ(result.directories, 5); // lib, pumps, seals, pumps/es, seals/deep
    EXPECT_EQ(result.skipped, 0);
    // Deleting, then creating, each ending at 100.
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), (std::pair{0, 0}));
    EXPECT_EQ(steps.back(), (std::pair{1, 100}));
    // Sorting pairs means phases never go back and, within a phase, the percentage never falls.
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));

    // Relative to the program folder, for a library shipped beside it.
    ASSERT_TRUE(ReindexDOV(m_system, lib() + s("/DOV.PDF"), {}, nullptr, m_dir.path()));
    EXPECT_EQ(rows().first(), s("DOV = lib/DOV.PDF"));
}

TEST_F(DovIndex, ProblemsKeepTheOldIndexOrAreCounted)
{
    m_system.exec(s("INSERT INTO DOV (Name, Path) VALUES ('Old', '/gone/Old.pdf')"));
    // A folder that does not exist changes nothing.
    EXPECT_FALSE(ReindexDOV(m_system, m_dir.path() + s("/nowhere/DOV.PDF"), {}));
    EXPECT_EQ(rows(), QStringList{s("Old = /gone/Old.pdf")});

    // A failure half way keeps the old index whole.
    m_system.exec(s("CREATE TRIGGER refuse BEFORE INSERT ON DOV WHEN NEW.Name = 'SEAL2_DS' "
                    "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    // The trigger fails only the SEAL2_DS insert, so other rows may already be written when the
    // exception comes.
    EXPECT_THROW(ReindexDOV(m_system, lib() + s("/DOV.PDF"), {}), db::DatabaseError);
    EXPECT_EQ(rows(), QStringList{s("Old = /gone/Old.pdf")});
    m_system.exec(s("DROP TRIGGER refuse"));

    // A path longer than the column is counted, never stored cut.
    touch(lib() + u'/' + QString(120, u'd') + u'/' + QString(120, u'e') + s("/Long.pdf"));
    DovIndexResult result;
    ASSERT_TRUE(ReindexDOV(m_system, lib() + s("/DOV.PDF"), {}, &result));
    EXPECT_EQ(result.files, 6);
    EXPECT_EQ(result.skipped, 1);
    for (const QString& row : rows())
        EXPECT_FALSE(row.contains(s("Long"))) << row.toStdString();
}

// DovName drops only the last extension and leaves a name without one as it is. SameDovFile must
// see through ".." and symbolic links.
TEST(DovNames, NameAndSameFile)
{
    const struct {
        const char* file;
        const char* name;
    } cases[] = {{"Manual.pdf", "Manual"}, {"Manual.v2.pdf", "Manual.v2"}, {"MANUAL.PDF", "MANUAL"}, {"noext", "noext"}};
    for (const auto& c : cases)
        EXPECT_EQ(DovName(s(c.file)), s(c.name)) << c.file;

    QTemporaryDir dir;
    touch(dir.path() + s("/a/DOV.PDF"));
    ASSERT_TRUE(QFile::link(dir.path() + s("/a"), dir.path() + s("/b")));
    EXPECT_TRUE(SameDovFile(dir.path() + s("/a/DOV.PDF"), dir.path() + s("/b/../a/DOV.PDF")));
    EXPECT_TRUE(SameDovFile(dir.path() + s("/a/DOV.PDF"), dir.path() + s("/b/DOV.PDF"))); // through the link
    EXPECT_FALSE(SameDovFile(dir.path() + s("/a/DOV.PDF"), dir.path() + s("/a/dov.pdf")));   // another file here
}

} // namespace
} // namespace kiro
