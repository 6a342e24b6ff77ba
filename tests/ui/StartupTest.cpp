/*
 * Drives program start-up under Google Test. A ScriptedInteraction answers the logon dialog and
 * the expected messages, StartProgram builds the ProgramParts, and showing the main window and
 * then pumping the event loop runs the deferred set-up. The fixture's TestWorkspace lays out the
 * databases before each test and supplies the exe, tmp and settings-file paths that the checks
 * inspect. Several tests skip the logon: they build TFormMain, TFormData and TFormDataPDB by hand
 * and attach the data modules before the show.
 */
#include "app/FormMain.h"
#include "app/Program.h"
#include "core/AppContext.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "dialogs/SelDir.h"
#include "pdb/DataPDB.h"
#include "support/ScriptedInteraction.h"
#include "support/TestWorkspace.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kiro;
using kiro::test::clickButton;
using kiro::test::ScriptedInteraction;

namespace {

class StartupTest : public ::testing::Test {
protected:
    // Each test starts from freshly laid-out databases. Tests that need a broken set-up remove or
    // add files after this step.
    void SetUp() override { m_ws.layOutDatabases(); }

    QString path(const char* sub) const { return m_ws.path(sub); }
    QString workIni() const { return m_ws.workIni(); }

    // Queues an answer for the next logon dialog: it replaces the user-name text with name and
    // presses OK. ASSERT_NE inside the lambda returns only from the lambda, so a missing edit
    // field fails the test but leaves the dialog unanswered.
    static void logOnAs(ScriptedInteraction& script, const QString& name)
    {
        script.expect(QStringLiteral("DlgLogon"), [name](QDialog& d) {
            auto* edit = d.findChild<QLineEdit*>(QStringLiteral("DlgLogonEditUsername"));
            ASSERT_NE(edit, nullptr);
            edit->clear();
            // The name is typed key by key rather than set, so the edit's own input handling sees
            // each character.
            QTest::keyClicks(edit, name);
            clickButton(d, QStringLiteral("BtnOK"));
        });
    }

    // Starts the program through the logon, shows the main window and lets
    // the deferred set-up run.
    bool startAndShow(ProgramParts& parts, ScriptedInteraction& script, const QString& name)
    {
        // The logon answer is queued before StartProgram because the logon dialog appears during
        // the start.
        logOnAs(script, name);
        if (!StartProgram(parts))
            return false;
        parts.main->show();
        // One event-loop pass runs the set-up that the window defers past its show.
        QApplication::processEvents();
        return true;
    }

    kiro::test::TestWorkspace m_ws;
};

} // namespace

namespace {

// Reads visibility from the menu's action in the menu bar, since that action is what hides a
// top-level menu. The named menu must exist, because menu() is dereferenced without a check.
bool menuVisible(TFormMain& w, const char* name)
{
    return w.menu(QString::fromLatin1(name))->menuAction()->isVisible();
}

} // namespace

// No settings file exists to copy and the logon is cancelled. All three parts must stay null, and
// neither the working settings file nor anything under tmp may be created.
TEST_F(StartupTest, CancelAtLogonCreatesAndWritesNothing)
{
    // No settings anywhere, not even shipped ones to copy.
    QFile::remove(path("exe") + QStringLiteral("/KIRO.INI"));
    ScriptedInteraction script;
    script.expect(QStringLiteral("DlgLogon"), [](QDialog& d) { clickButton(d, QStringLiteral("BtnCancel")); });
    ProgramParts parts;
    EXPECT_FALSE(StartProgram(parts));
    EXPECT_EQ(parts.main, nullptr);
    EXPECT_EQ(parts.data, nullptr);
    EXPECT_EQ(parts.pdb, nullptr);
    EXPECT_FALSE(QFile::exists(workIni()));
    EXPECT_TRUE(QDir(path("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
        << "no private directory";
}

TEST_F(StartupTest, LogonNeedsANameAndUpperCasesIt)
{
    ScriptedInteraction script;
    // The script is captured so the handler can queue the empty-name warning just before the OK
    // click that raises it.
    script.expect(QStringLiteral("DlgLogon"), [&script](QDialog& d) {
        auto* edit = d.findChild<QLineEdit*>(QStringLiteral("DlgLogonEditUsername"));
        EXPECT_EQ(edit->text(), edit->text().toUpper()) << "starts with the login name in upper case";
        edit->clear();
        script.expectMessage(QStringLiteral("Enter your username!"), MsgCodeOK);
        clickButton(d, QStringLiteral("BtnOK"));
        EXPECT_TRUE(d.isVisible()) << "an empty name keeps the dialog open";
        // appMode is still 0 while the logon is open and becomes 1 after a successful start.
        EXPECT_EQ(app().appMode(), 0);
        // Lower-case keys arrive upper-case, so "jdoe" becomes "JDOE", which is then the current
        // user ID.
        QTest::keyClicks(edit, QStringLiteral("jdoe"));
        EXPECT_EQ(edit->text(), QStringLiteral("JDOE"));
        clickButton(d, QStringLiteral("BtnOK"));
    });
    ProgramParts parts;
    ASSERT_TRUE(StartProgram(parts));
    EXPECT_EQ(app().currentUserID(), QStringLiteral("JDOE"));
    EXPECT_EQ(app().appMode(), 1);
    EXPECT_NE(parts.data, nullptr);
    EXPECT_TRUE(parts.data->privateDirOK());
    // The private directory's path starts with tmp/KIRO0001.
    EXPECT_TRUE(parts.data->privateDir().startsWith(path("tmp") + QStringLiteral("/KIRO0001")));
}

// Defaults apply when there is no settings file. Closing the main window writes the working
// settings file and removes the empty private directory.
TEST_F(StartupTest, WithoutAnySettingsFileDefaultsAreUsedAndTheFileIsWrittenAtClose)
{
    ScriptedInteraction script;
    ProgramParts parts;
    ASSERT_TRUE(startAndShow(parts, script, QStringLiteral("anna")));
    EXPECT_EQ(settings().system().DefaultCurrency, QStringLiteral("EUR"));
    // This default is derived from the program folder: exeDir() followed by Projects/.
    EXPECT_EQ(settings().databases().Projects, app().exeDir() + QStringLiteral("Projects/"));

    parts.main->close();
    ASSERT_TRUE(QFile::exists(workIni()));
    IniFile ini(workIni());
    EXPECT_EQ(ini.readString(QStringLiteral("System"), QStringLiteral("Language")), QStringLiteral("UK"));
    EXPECT_FALSE(ini.readString(QStringLiteral("Databases"), QStringLiteral("NetDir")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(parts.data->privateDir())) << "the empty private directory is removed";
}

// A KIRO.INI shipped next to the program is copied on the first start. A value changed in the copy
// survives the next start, so the shipped file does not replace the copy again.
TEST_F(StartupTest, ShippedSettingsAreCopiedOnceAndNeverOverwritten)
{
    {
        QFile shipped(path("exe") + QStringLiteral("/KIRO.INI"));
        ASSERT_TRUE(shipped.open(QIODevice::WriteOnly));
        shipped.write("[System]\nDefaultCurrency=SEK\n[DOV]\nDisplayAtStart=0\n");
    }
    {
        ScriptedInteraction script;
        ProgramParts parts;
        logOnAs(script, QStringLiteral("anna"));
        ASSERT_TRUE(StartProgram(parts));
        EXPECT_EQ(settings().system().DefaultCurrency, QStringLiteral("SEK"));
        settings().file().writeString(QStringLiteral("System"), QStringLiteral("DefaultCurrency"),
                                      QStringLiteral("NOK"));
    }
    // Closing and resetting the settings makes the second start read from disk instead of reusing
    // the values held in memory.
    settings().close();
    settings().resetToDefaults();
    {
        ScriptedInteraction script;
        ProgramParts parts;
        logOnAs(script, QStringLiteral("anna"));
        ASSERT_TRUE(StartProgram(parts));
        EXPECT_EQ(settings().system().DefaultCurrency, QStringLiteral("NOK")) << "the copy is kept";
    }
}

// The show alone leaves the workspace hidden, the bare title and the Project menu hidden. Only the
// event-loop pass after it adds the bracketed title part and shows the menus.
TEST_F(StartupTest, DeferredSetUpRunsAfterTheWindowIsShown)
{
    ScriptedInteraction script;
    ProgramParts parts;
    logOnAs(script, QStringLiteral("anna"));
    ASSERT_TRUE(StartProgram(parts));
    TFormMain& w = *parts.main;
    w.show();
    EXPECT_FALSE(w.workspaceVisible()) << "set-up must not run inside the show";
    EXPECT_EQ(w.windowTitle(), QStringLiteral("ZEK - KIRO"));
    EXPECT_FALSE(menuVisible(w, "MenuProject"));

    QApplication::processEvents();
    EXPECT_TRUE(w.workspaceVisible());
    EXPECT_TRUE(w.windowTitle().startsWith(QStringLiteral("ZEK - KIRO : [")));
    for (const char* m : {"MenuProject", "MenuEdit", "MenuView", "MenuPrintout", "MenuOptions", "MenuHelp"})
        EXPECT_TRUE(menuVisible(w, m)) << m;
    // In this start Tools stays hidden, and Exit is hidden in the database menu.
    EXPECT_FALSE(menuVisible(w, "MenuTools"));
    EXPECT_FALSE(w.action(QStringLiteral("MenuDBExit"))->isVisible()) << "Exit is in the Project menu";
    EXPECT_TRUE(w.action(QStringLiteral("MenuDBProjectClose"))->isEnabled());
    EXPECT_EQ(app().applicationTitle(), w.windowTitle());
}

// With the language database deleted, the set-up reports the failure and keeps only the database
// menu, Exit and MenuDB_3. No StartProgram call is made, so no logon is scripted.
TEST_F(StartupTest, AMissingLanguageDatabaseLeavesOnlyTheDatabaseMenu)
{
    ASSERT_TRUE(QFile::remove(m_ws.exeDir() + QStringLiteral("/Language/database.sqlite")));
    ScriptedInteraction script;
    TFormMain w;
    TFormData data;
    data.FormDataCreate();
    TFormDataPDB pdb;
    w.attachDataModules(&data, &pdb);
    // The message is queued before the show because the failure is reported in the event-loop pass
    // that follows it.
    script.expectMessage(QStringLiteral("Failed to open language database!"), MsgCodeOK);
    w.show();
    QApplication::processEvents();

    EXPECT_FALSE(w.workspaceVisible());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("ZEK - KIRO"));
    for (const char* m :
         {"MenuProject", "MenuEdit", "MenuView", "MenuPrintout", "MenuOptions", "MenuHelp", "MenuTools"})
        EXPECT_FALSE(menuVisible(w, m)) << m;
    EXPECT_TRUE(menuVisible(w, "MenuDB"));
    EXPECT_TRUE(w.action(QStringLiteral("MenuDBExit"))->isVisible());
    EXPECT_TRUE(w.action(QStringLiteral("MenuDB_3"))->isVisible());
    EXPECT_FALSE(w.action(QStringLiteral("MenuDBProjectClose"))->isEnabled());
    EXPECT_FALSE(w.action(QStringLiteral("MenuDBRepairTable"))->isVisible()) << "champion access only";
    w.close();
}

// A project database on a server that is down: the start says so with the
// engine's reason, and the program stays usable to choose a database again.
TEST_F(StartupTest, AProjectServerThatIsDownFailsTheStartButLeavesTheProgramUsable)
{
    // A database.server file in the Projects folder turns the project database into a server
    // connection, with the folder path as host and port 5999.
    const QString projects = m_ws.exeDir() + QStringLiteral("/Projects");
    const QString serverFile = projects + QStringLiteral("/database.server");
    {
        QFile f(serverFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The folder itself as the server's socket folder: nothing listens there.
        f.write(QStringLiteral("host = %1\nport = 5999\ndatabase = projects\n").arg(projects).toUtf8());
    }
    ScriptedInteraction script;
    app().setCurrentUserID(QStringLiteral("ANNA"));
    TFormMain w;
    TFormData data;
    data.FormDataCreate();
    TFormDataPDB pdb;
    w.attachDataModules(&data, &pdb);
    script.expectMessage(QStringLiteral("Failed to open project database!"), MsgCodeOK);
    w.show();
    QApplication::processEvents();
    // Exactly one message must appear. Its text carries the engine's reason with the port and
    // database name, and contains no tab characters.
    ASSERT_EQ(script.messages().size(), 1);
    const QString message = script.messages().first();
    EXPECT_TRUE(message.contains(QStringLiteral("Could not open database")) &&
                message.contains(QStringLiteral(":5999/projects")))
        << message.toStdString();
    EXPECT_FALSE(message.contains(u'\t')) << "the server's own lines are not indented";
    EXPECT_FALSE(w.workspaceVisible());
    EXPECT_FALSE(data.projectsConnected());
    EXPECT_TRUE(menuVisible(w, "MenuDB"));
    EXPECT_TRUE(w.action(QStringLiteral("MenuDBProjectSelect"))->isEnabled()) << "a database can be chosen again";
    EXPECT_TRUE(w.action(QStringLiteral("MenuDBExit"))->isVisible());

    // Back on the file database: choosing the folder again opens it.
    ASSERT_TRUE(QFile::remove(serverFile));
    // The folder dialog is answered by listing the Projects folder and pressing OK. With the
    // server file gone, the same folder opens as a file database.
    script.expect(QStringLiteral("DlgSelDir"), [projects](QDialog& d) {
        dynamic_cast<TDlgSelDir&>(d).listDirectory(projects);
        clickButton(d, QStringLiteral("BtnOK"));
    });
    w.DatabaseProjectSelect();
    EXPECT_TRUE(data.projectsConnected());
    EXPECT_TRUE(w.workspaceVisible());
    w.close();
}

// Champion mode, set before the show, makes the maintenance actions visible once the set-up has
// run.
TEST_F(StartupTest, ChampionAccessShowsTheMaintenanceCommands)
{
    ScriptedInteraction script;
    app().setAppMode(AppContext::Champion);
    app().setCurrentUserID(QStringLiteral("ANNA"));
    TFormMain w;
    TFormData data;
    data.FormDataCreate();
    TFormDataPDB pdb;
    w.attachDataModules(&data, &pdb);
    w.show();
    QApplication::processEvents();
    for (const char* a : {"MenuDBProjectEmpty", "MenuDB_2", "MenuDBRepairTable"})
        EXPECT_TRUE(w.action(QString::fromLatin1(a))->isVisible()) << a;
    EXPECT_FALSE(w.action(QStringLiteral("MenuDBRepairTable"))->isEnabled()) << "only without a project database";
    w.close();
}

// No data modules are attached here. A ShowProgress value below 100 puts the progress panel in the
// status bar's place, and 100 brings the status bar back.
TEST_F(StartupTest, ProgressPanelTakesTheStatusBarPlace)
{
    TFormMain w;
    w.show();
    QApplication::processEvents();
    auto* panel = w.findChild<QWidget*>(QStringLiteral("FormMainPanelProgress"));
    auto* status = w.findChild<QWidget*>(QStringLiteral("FormMainStatusBar"));
    // The %s is filled from the list, so "(%s)" with /data becomes "(/data)".
    ShowProgress(QStringLiteral("Opening project database (%s)"), {QStringLiteral("/data")}, 40);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(status->isVisible());
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("FormMainLblProgress"))->text(),
              QStringLiteral("Opening project database (/data)"));
    ShowProgress(QStringLiteral("done"), {}, 100);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(status->isVisible());
    w.close();
}

// Three logons cover the password check: the right champion password, a wrong one that warns and
// falls back to standard, and an empty one that falls back without warning. The mode is decided
// only in the event-loop pass after the show.
TEST_F(StartupTest, AChampionPasswordGrantsChampionAccessOnceTheSystemDatabaseIsOpen)
{
    struct Case {
        const char* password;
        int mode;
        bool warned;
    };
    const Case cases[] = {{"champion", AppContext::Champion, false},
                          {"guess", AppContext::Standard, true},
                          {"", AppContext::Standard, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        // Every round begins with the settings closed, as a fresh program start does.
        settings().close();
        ScriptedInteraction script;
        script.expect(QStringLiteral("DlgLogon"), [&c](QDialog& d) {
            d.findChild<QLineEdit*>(QStringLiteral("DlgLogonEditUsername"))->setText(QStringLiteral("ANNA"));
            auto* password = d.findChild<QLineEdit*>(QStringLiteral("DlgLogonEditPassword"));
            ASSERT_TRUE(password->isVisible());
            EXPECT_EQ(password->echoMode(), QLineEdit::Password);
            password->setText(QString::fromLatin1(c.password));
            clickButton(d, QStringLiteral("BtnOK"));
        });
        // Only the wrong password queues the warning.
        if (c.warned)
            script.expectMessage(
                QStringLiteral("The password for champion access is not correct. You work with standard access."),
                MsgCodeOK);
        ProgramParts parts;
        ASSERT_TRUE(StartProgram(parts));
        EXPECT_EQ(app().appMode(), AppContext::Standard) << "nothing is granted before the check";
        parts.main->show();
        QApplication::processEvents();
        EXPECT_EQ(app().appMode(), c.mode);
        // The repair action's visibility follows the granted mode.
        EXPECT_EQ(parts.main->action(QStringLiteral("MenuDBRepairTable"))->isVisible(), c.mode == AppContext::Champion);
        parts.main->close();
    }
}
