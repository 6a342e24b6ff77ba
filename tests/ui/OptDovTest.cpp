/*
 * Exercises the DOV options dialog against a test workspace that holds a small document library
 * under lib/. Before each test, the fixture writes the stored path and the display-at-start flag
 * into the settings file, opens the session and system databases, and creates two PDF stubs. The
 * tests then drive the dialog directly and read the results back from the DOV table and the
 * settings file. ScriptedInteraction answers the message boxes and nested dialogs the dialog
 * raises, and done() confirms that each queued expectation was met.
 */
#include "app/FormMain.h"
#include "core/AppContext.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "dialogs/CopyFiles.h"
#include "dialogs/OptDOV.h"
#include "pdb/DataPDB.h"
#include "support/ScriptedInteraction.h"
#include "support/TestWorkspace.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kiro::test {
namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

void touch(const QString& path)
{
    // Creates the parent directories first, so a nested path such as pumps/es/ES_IOM.pdf can be
    // opened for writing.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // ASSERT_TRUE in a void helper returns only from this function and the caller carries on, so a
    // failed create shows up later as a missing document.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    // A minimal PDF header and end marker; the tests rely only on the file existing at its path.
    f.write("%PDF-1.4\n%%EOF\n");
}

// A library in lib/ (DOV.PDF and a document a level down) and the stored
// path pointing at its start document.
class OptDov : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_ws.layOutDatabases();
        settings().open(m_ws.workIni());
        // The dialog loads this start document into its path edit, as the second test checks
        // before typing over it.
        settings().file().writeString(s("DOV"), s("Path"), lib() + s("/DOV.PDF"));
        settings().file().writeBool(s("DOV"), s("DisplayAtStart"), true);
        m_data.FormDataCreate();
        ASSERT_TRUE(m_data.OpenSession() && m_data.OpenSystem());
        // Both documents exist before any test reindexes, so a full reindex of this library finds
        // exactly two.
        touch(lib() + s("/DOV.PDF"));
        touch(lib() + s("/pumps/es/ES_IOM.pdf"));
    }
    QString lib() const { return m_ws.root() + s("/lib"); }
    int indexed()
    {
        // Counts the rows of the DOV table in the system database, that is, the number of indexed
        // documents.
        db::Query q(m_data.database(s("DatabaseSystem")), s("SELECT COUNT(*) FROM DOV"));
        q.open();
        return q.field(0).asInteger();
    }
    QString stored() { return settings().file().readString(s("DOV"), s("Path")); }
    // The default true makes a missing key read as still set, so only an explicit false written by
    // the dialog makes this return false.
    bool displayAtStart() { return settings().file().readBool(s("DOV"), s("DisplayAtStart"), true); }

    TestWorkspace m_ws;
    ScriptedInteraction m_script;
    TFormData m_data;
};

TEST_F(OptDov, ReindexShowsItsTwoPhasesAndTheTableReadsTheNewIndex)
{
    TDlgOptDOV dialog(m_data);
    dialog.show();
    EXPECT_FALSE(dialog.progressBar()->isVisible());
    QList<int> phases;
    // Runs on each progress step. Phase 0 shows only the deleting label and phase 1 only the
    // creating label, and during both the button is hidden and the path edit disabled.
    dialog.setProgressObserver([&](int phase, int) {
        phases << phase;
        EXPECT_FALSE(dialog.reindexButton()->isVisible());
        EXPECT_FALSE(dialog.pathEdit()->isEnabled());
        EXPECT_TRUE(dialog.progressBar()->isVisible());
        EXPECT_EQ(dialog.deletingLabel()->isVisible(), phase == 0);
        EXPECT_EQ(dialog.creatingLabel()->isVisible(), phase == 1);
    });
    ASSERT_TRUE(dialog.Reindex());
    // Each of the two phases must have reported at least once.
    EXPECT_TRUE(phases.contains(0) && phases.contains(1));
    EXPECT_TRUE(dialog.reindexButton()->isVisible());
    EXPECT_TRUE(dialog.pathEdit()->isEnabled());
    EXPECT_FALSE(dialog.progressBar()->isVisible());
    EXPECT_EQ(indexed(), 2);
    // Looks up the lower-case file name and must get back the full path, with its original case
    // and subdirectory, from the freshly built index.
    EXPECT_EQ(DovDocumentPath(m_data.table(s("TableDOV")), s("es_iom.pdf")), lib() + s("/pumps/es/ES_IOM.pdf"));
}

TEST_F(OptDov, OkAsksAsThePathRequiresAndEveryCloseEndsTheDisplayAtStart)
{
    // Each case gives a typed path and the messages expected on OK. It then states whether the
    // dialog closes, which path is stored and whether anything got indexed.
    struct Case {
        const char* name;
        QString typed;
        std::vector<std::pair<const char*, int>> answers; // message, answer
        bool closes;
        QString storedAfter;
        int indexedAfter;
    };
    const QString start = lib() + s("/DOV.PDF");
    const QString other = lib() + s("/pumps/es/ES_IOM.pdf");
    // A path that resolves to the start document asks nothing and is stored as typed. Another
    // existing file asks whether to reindex. A missing file raises message "63": No keeps the
    // dialog open, and Yes closes it without storing.
    const Case cases[] = {
        {"the same file written otherwise asks nothing", lib() + s("/pumps/../DOV.PDF"), {}, true,
         lib() + s("/pumps/../DOV.PDF"), 0},
        {"another file: reindex on Yes", other, {{"Path to DOV is changed! Do you want to reindex?", MsgCodeYes}}, true, other, 1},
        {"another file: No keeps the index", other, {{"Path to DOV is changed! Do you want to reindex?", MsgCodeNo}}, true, other, 0},
        {"no file: No stays open", lib() + s("/missing.pdf"), {{"63", MsgCodeNo}}, false, start, 0},
        {"no file: Yes closes without saving", lib() + s("/missing.pdf"), {{"63", MsgCodeYes}}, true, start, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // State is reset for each case, because the previous case may have changed the stored
        // path, the flag and the index.
        settings().file().writeString(s("DOV"), s("Path"), start);
        settings().file().writeBool(s("DOV"), s("DisplayAtStart"), true);
        // Empties the index so that indexedAfter reflects only this case's answer.
        m_data.database(s("DatabaseSystem")).exec(s("DELETE FROM DOV"));
        TDlgOptDOV dialog(m_data);
        dialog.show();
        EXPECT_EQ(dialog.pathEdit()->text(), start);
        dialog.pathEdit()->setText(c.typed);
        for (const auto& [message, answer] : c.answers)
            m_script.expectMessage(s(message), answer);
        dialog.accept();
        EXPECT_TRUE(m_script.done());
        EXPECT_EQ(dialog.isVisible(), !c.closes);
        EXPECT_EQ(stored(), c.storedAfter);
        // The flag stays set only while the dialog is still open; every closing OK clears it.
        EXPECT_EQ(displayAtStart(), !c.closes);
        EXPECT_EQ(indexed() > 0, c.indexedAfter > 0);
        dialog.reject(); // Cancel: turns it off too
        EXPECT_FALSE(displayAtStart());
    }
}

TEST_F(OptDov, CopyFilesTakesTheWholeTreeAndItsStartDocumentBecomesThePath)
{
    // A document two levels deep and an empty directory check that the copy recurses and keeps
    // empty folders.
    touch(lib() + s("/seals/deep/SEAL2_DS.pdf"));
    QDir().mkpath(lib() + s("/empty"));
    const QString target = m_ws.root() + s("/copy");
    TDlgOptDOV dialog(m_data);
    // Handles the copy dialog that CopyFilesClick opens. Its source is prefilled with the library
    // directory plus a trailing separator, and the target is typed in.
    m_script.expect(s("DlgCopyFiles"), [&](QDialog& d) {
        auto& copy = static_cast<TDlgCopyFiles&>(d);
        EXPECT_EQ(QDir::fromNativeSeparators(copy.sourceEdit()->text()), lib() + u'/');
        copy.destinationEdit()->setText(target);
        // Queued before OK is clicked, so the completion message raised by the copy finds its
        // answer.
        m_script.expectPlainMessage(s("All files are copied!"));
        clickButton(d, s("BtnOK"));
    });
    dialog.CopyFilesClick();
    EXPECT_TRUE(m_script.done());
    for (const char* file : {"DOV.PDF", "pumps/es/ES_IOM.pdf", "seals/deep/SEAL2_DS.pdf"})
        EXPECT_TRUE(QFile::exists(target + u'/' + s(file))) << file;
    EXPECT_TRUE(QDir(target + s("/empty")).exists());
    // After the copy, the path edit points at the same start document inside the target tree.
    EXPECT_EQ(QDir::fromNativeSeparators(dialog.pathEdit()->text()), target + s("/DOV.PDF"));
}

// Starts the main window twice over one workspace: the first start shows the dialog, and closing
// it clears the flag, so the second start shows nothing.
TEST(OptDovAtStart, OpensUntilClosedOnce)
{
    TestWorkspace ws;
    ws.layOutDatabases();
    QFile shipped(ws.exeDir() + s("/KIRO.INI"));
    ASSERT_TRUE(shipped.open(QIODevice::WriteOnly));
    // The only source of the flag is the shipped INI next to the executable.
    shipped.write("[DOV]\nDisplayAtStart=1\n");
    shipped.close();
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        ScriptedInteraction script;
        int shown = 0;
        // No expectation is queued on the second start, so shown must stay 0 there.
        if (start == 0)
            script.expect(s("DlgOptDOV"), [&](QDialog& d) {
                ++shown;
                d.close(); // the close box
            });
        app().setCurrentUserID(s("ANNA"));
        TFormMain main;
        TFormData data;
        data.FormDataCreate();
        TFormDataPDB pdb;
        main.attachDataModules(&data, &pdb);
        main.show();
        // Processes pending events so that start-up work queued by show() runs before shown is
        // checked.
        QApplication::processEvents();
        EXPECT_EQ(shown, start == 0 ? 1 : 0);
        EXPECT_TRUE(script.done());
        // Read with a default of true, so false proves the close wrote the flag.
        EXPECT_FALSE(settings().file().readBool(s("DOV"), s("DisplayAtStart"), true));
        main.close();
    }
}

} // namespace
} // namespace kiro::test
