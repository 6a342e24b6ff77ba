// The quotation of a demonstration project exported to Word and Excel from
// the Printout menu, as a user does it.

#include "app/FormMain.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "output/OfficePackage.h"
#include "platform/Shell.h"
#include "support/UserSession.h"
#include "tree/NodeInfo.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QStatusBar>
#include <QUrl>

namespace kiro::test {
namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

class ExportTest : public UserSession {
protected:
    void SetUp() override
    {
        // The templates come from the build's executable directory. QFile::copy does not overwrite
        // an existing file, so a leftover copy turns into a setup failure here.
        for (const char* name : {"Quotation.docx", "Quotation.xlsx"})
            ASSERT_TRUE(QFile::copy(s(KIRO_TEST_EXE_DIR "/") + s(name), m_ws.exeDir() + u'/' + s(name)));
        {
            // The shipped settings, except the TORVA options at start.
            QFile shipped(TestWorkspace::resourcesDir() + s("/KIRO.INI"));
            ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
            QFile ini(m_ws.exeDir() + s("/KIRO.INI"));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Only the bytes "DisplayAtStart=1" are replaced; every other shipped setting is
            // written out unchanged. The file is in place before UserSession::SetUp runs.
            ini.write(shipped.readAll().replace("DisplayAtStart=1", "DisplayAtStart=0"));
        }
        UserSession::SetUp();
        // Exports are pointed into the workspace, so the written files can be found and counted
        // under exports().
        settings().file().writeString(s("Export"), s("Directory"), exports());
        // Each open request is recorded in m_opened and reported as successful; nothing is
        // launched.
        setShellOpener([this](const QString& path) {
            m_opened << path;
            return true;
        });
    }
    void TearDown() override
    {
        // The opener is cleared before the base teardown, so nothing can call the lambda that
        // captures this fixture after the fixture is gone.
        setShellOpener({});
        UserSession::TearDown();
    }
    QString exports() const { return m_ws.path("exports"); }
    // Returns the top-level node whose project info has the given name. With no match it records a
    // non-fatal failure and returns null, which the caller passes on as it is.
    QTreeWidgetItem* project(const QString& name) const
    {
        ThmTreeView& tree = *main().treeProject();
        for (int i = 0; i < tree.topLevelItemCount(); ++i) {
            auto* info = NodeInfoAs<TProjInfo>(tree.topLevelItem(i));
            if (info && info->Name == name)
                return tree.topLevelItem(i);
        }
        ADD_FAILURE() << "no project " << name.toStdString();
        return nullptr;
    }
    // The status bar's current message; the tests expect it to contain the path of the written
    // file.
    QString statusText() const { return main().findChild<QStatusBar*>()->currentMessage(); }

    // Paths handed to the shell opener, in call order; their count is the number of exports that
    // reached the open step.
    QStringList m_opened;
};

TEST_F(ExportTest, QuotationGoesToWordAndExcelAndOpensInItsApplication)
{
    const QString name = s("Sampleton booster station upgrade");
    clickNode(project(name));
    expectPagesShowSelection();
    ASSERT_TRUE(menuEnabled(s("MenuPrintoutExportToWord")));
    ASSERT_TRUE(menuEnabled(s("MenuPrintoutExportToExcel")));

    // A quotation reference typed but not yet posted goes with the export.
    clickTab(s("TabQuotation"));
    // The reference is typed but not posted, yet it must appear in word/document.xml of the
    // exported file.
    typeInto(s("TabQuotDataReference"), s("REF-4711"));
    chooseMenu(s("MenuPrintoutExportToWord"));
    // The first export is named after the project plus " 1" and the template's extension.
    const QString word = exports() + u'/' + name + s(" 1.docx");
    EXPECT_EQ(m_opened, QStringList{word});
    EXPECT_TRUE(QFileInfo::exists(word));
    EXPECT_TRUE(statusText().contains(word)) << statusText().toStdString();
    EXPECT_TRUE(OfficePackage(word).read(s("word/document.xml")).contains("REF-4711"));
    shot(s("export-word-status-bar"));
    expectPagesShowSelection();

    chooseMenu(s("MenuPrintoutExportToExcel"));
    const QString excel = exports() + u'/' + name + s(" 1.xlsx");
    EXPECT_EQ(m_opened.value(1), excel);
    EXPECT_TRUE(QFileInfo::exists(excel));
    EXPECT_TRUE(statusText().contains(excel));
    expectPagesShowSelection();

    // A second export is a new file beside the first.
    chooseMenu(s("MenuPrintoutExportToWord"));
    // Exporting again to a name that already exists yields " (2)" before the extension instead of
    // overwriting the first file.
    EXPECT_EQ(m_opened.value(2), exports() + u'/' + name + s(" 1 (2).docx"));

    // A template gone from beside the program is named, and nothing is written or opened.
    QFile::remove(m_ws.exeDir() + s("/Quotation.xlsx"));
    // The message is matched by the missing template's name and answered OK. After it, the opener
    // count stays at 3 and the export directory still holds only the three earlier files.
    m_script.expectMessage(s("Quotation.xlsx"), MsgCodeOK);
    chooseMenu(s("MenuPrintoutExportToExcel"));
    EXPECT_TRUE(m_script.done());
    EXPECT_EQ(m_opened.size(), 3);
    EXPECT_EQ(QDir(exports()).entryList(QDir::Files).size(), 3);
    expectPagesShowSelection();
}

// A user's own legacy template beside the program, made here from the
// shipped one by LibreOffice.
QString makeLegacyTemplate(const QString& from, const QString& to, const QString& workDir)
{
    // Runs soffice headless with a profile under workDir, so no existing user profile is touched,
    // and waits up to 180000 ms. soffice names its output after the source's base name with the
    // lower-cased target suffix. That file is then renamed to `to`, which keeps the case of `to`:
    // Quotation.docx converted for quotation.Doc becomes workDir/Quotation.doc, which is then
    // moved to exeDir/quotation.Doc.
    QProcess office;
    office.start(QStandardPaths::findExecutable(s("soffice")),
                 {s("-env:UserInstallation=") + QUrl::fromLocalFile(workDir + s("/profile")).toString(), s("--headless"),
                  s("--convert-to"), QFileInfo(to).suffix().toLower(), s("--outdir"), workDir, from});
    EXPECT_TRUE(office.waitForFinished(180000));
    const QString made = workDir + u'/' + QFileInfo(from).completeBaseName() + u'.' + QFileInfo(to).suffix().toLower();
    EXPECT_TRUE(QFile::rename(made, to)) << made.toStdString();
    return to;
}

TEST_F(ExportTest, LegacyTemplatesAreConvertedOnceAndTakePrecedence)
{
    // Conversions are cached as subdirectories under the generic cache location. Subtracting the
    // set taken before the test isolates the entries this test created.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + s("/KIRO/templates");
    auto conversions = [&] {
        const QStringList entries = QDir(cache).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        return QSet<QString>(entries.begin(), entries.end());
    };
    const QSet<QString> before = conversions();
    // The legacy templates get mixed-case names, so the exports below only succeed if the
    // templates are found whatever the case of their names.
    const QString legacyWord = makeLegacyTemplate(s(KIRO_TEST_EXE_DIR "/Quotation.docx"),
                                                  m_ws.exeDir() + s("/quotation.Doc"), m_ws.path("legacy"));
    const QString legacyExcel = makeLegacyTemplate(s(KIRO_TEST_EXE_DIR "/Quotation.xlsx"),
                                                   m_ws.exeDir() + s("/QUOTATION.XLS"), m_ws.path("legacy"));
    // The shipped templates are not what the exports use now.
    QFile::remove(m_ws.exeDir() + s("/Quotation.docx"));
    QFile::remove(m_ws.exeDir() + s("/Quotation.xlsx"));
    const QString name = s("Sampleton booster station upgrade");
    clickNode(project(name));

    chooseMenu(s("MenuPrintoutExportToWord"));
    ASSERT_EQ(m_opened.size(), 1);
    {
        // Table 1 came through LibreOffice's .doc: the five products and the total are in it.
        OfficePackage out(m_opened[0]);
        const QByteArray document = out.read(s("word/document.xml"));
        EXPECT_TRUE(document.contains(name.toUtf8()));
        EXPECT_TRUE(document.contains("AV-BFLY-DN150"));
        EXPECT_TRUE(document.contains(">Sum<"));
    }
    // Exactly one new cache entry after the first Word export, so the .doc was converted once.
    const QStringList cached = (conversions() - before).values();
    ASSERT_EQ(cached.size(), 1);
    const QString convertedWord = cache + u'/' + cached[0];
    const QDateTime convertedAt = QFileInfo(convertedWord).lastModified();

    chooseMenu(s("MenuPrintoutExportToExcel"));
    ASSERT_EQ(m_opened.size(), 2);
    EXPECT_TRUE(OfficePackage(m_opened[1]).has(s("xl/workbook.xml")));

    // Cached: the second Word export converts nothing.
    chooseMenu(s("MenuPrintoutExportToWord"));
    ASSERT_EQ(m_opened.size(), 3);
    // Now two new entries exist, the .doc's and the .xls's. The .doc entry keeps its modification
    // time, so the third export reused the cached conversion.
    EXPECT_EQ((conversions() - before).size(), 2);
    EXPECT_EQ(QFileInfo(convertedWord).lastModified(), convertedAt);
    expectPagesShowSelection();
    // Removes only the entries this test made and leaves older cache contents alone.
    for (const QString& made : conversions() - before)
        QDir(cache + u'/' + made).removeRecursively();
}

} // namespace
} // namespace kiro::test
