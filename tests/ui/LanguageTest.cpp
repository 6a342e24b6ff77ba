/*
 * Tests the language switch and the tables that supply its texts. LanguageTest picks a language
 * through the scripted language dialog. It checks that menus, actions, messages, the status panel,
 * tree folder captions and lookup fields take that language's row, and that Cancel undoes the
 * dialog's preview. It also checks that help falls back to the UK page, and how the
 * user-information dialog validates and saves its input. WindowTexts opens every window of a demo
 * main window in Swedish. For each caption-bearing control a window owns, it asks whether the
 * language tables hold a text under the control's name in both languages, and the gaps from all
 * windows are joined into one sorted report.
 */
#include "app/FormMain.h"
#include "app/ui/Translate.h"
#include "controls/DBControls.h"
#include "core/AppContext.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Dataset.h"
#include "dialogs/UserInfo.h"
#include "pdb/DataPDB.h"
#include "support/ScriptedInteraction.h"
#include "support/TestWorkspace.h"
#include "support/WorkingMainWindow.h"
#include "ui/EveryWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace kiro;
using kiro::test::clickButton;
using kiro::test::ScriptedInteraction;
using kiro::test::TestWorkspace;

namespace {

class LanguageTest : public kiro::test::WorkingMainWindow {
protected:
    // The text of a column on a language's row of an interface table.
    QString interfaceRow(const char* table, const QString& language, const char* column)
    {
        // Finds the row whose ID is the language code and returns the named column as a string.
        db::Dataset& t = m_data.table(QString::fromLatin1(table));
        return t.lookup(QStringLiteral("ID"), language, QString::fromLatin1(column)).toString();
    }

    // Queues the dialog's answer before opening it. The row whose user data equals the code is
    // selected; if no row carries the code, the selection is left as it was. Then OK or Cancel is
    // pressed.
    void chooseLanguage(const QString& language, bool ok)
    {
        m_script.expect(QStringLiteral("DlgLang"), [language, ok](QDialog& d) {
            auto* list = d.findChild<QListWidget*>(QStringLiteral("DlgLangList"));
            for (int i = 0; i < list->count(); ++i) {
                if (list->item(i)->data(Qt::UserRole).toString() == language)
                    list->setCurrentRow(i);
            }
            clickButton(d, ok ? QStringLiteral("BtnOK") : QStringLiteral("BtnCancel"));
        });
        m_main->OptionsLanguages();
    }
};

} // namespace

TEST_F(LanguageTest, TheWholeInterfaceFollowsTheChosenLanguage)
{
    // The Swedish texts are read from the table before the switch, so the expected values do not
    // depend on what the interface shows.
    const QString seProject = interfaceRow("TableLangMenus", QStringLiteral("SE"), "MenuProject");
    const QString seExit = interfaceRow("TableLangMenus", QStringLiteral("SE"), "MenuProjectExit");
    ASSERT_FALSE(seProject.isEmpty());
    // The window starts in UK.
    EXPECT_EQ(m_main->menu(QStringLiteral("MenuProject"))->title(),
              interfaceRow("TableLangMenus", QStringLiteral("UK"), "MenuProject"));
    // The starting text of message 35 is kept to show later that messages switch as well.
    const QString ukSorting = MsgText(QStringLiteral("35"));

    chooseLanguage(QStringLiteral("SE"), true);
    EXPECT_EQ(settings().system().Language, QStringLiteral("SE"));
    EXPECT_EQ(GetActiveLanguage(), QStringLiteral("SE"));
    EXPECT_EQ(m_main->menu(QStringLiteral("MenuProject"))->title(), seProject);
    EXPECT_EQ(m_main->action(QStringLiteral("MenuProjectExit"))->text(), seExit);
    EXPECT_NE(MsgText(QStringLiteral("35")), ukSorting) << "messages follow";
    // The status panel shows message 35 in the new language.
    EXPECT_EQ(m_main->findChild<QLabel*>(QStringLiteral("FormMainStatusPanel3"))->text(),
              MsgText(QStringLiteral("35")));
    EXPECT_EQ(m_main->folderCaptions().first(),
              interfaceRow("TableLangMain", QStringLiteral("SE"), "TreeProjectProducts"));

    // The keyword lookups of the project data switch their column too.
    db::Dataset& projects = m_data.table(QStringLiteral("TableProjects"));
    // A project record with a stored status is posted so that its lookup field is computed.
    ASSERT_TRUE(projects.append());
    projects.fieldByName(QStringLiteral("QuotStatus")).setValue(QStringLiteral("10"));
    ASSERT_TRUE(projects.post());
    const QString seStatus = m_data.table(QStringLiteral("TableLangStatQuotation"))
                                 .lookup(QStringLiteral("Keyword"), QStringLiteral("10"), QStringLiteral("SE"))
                                 .toString();
    // The lookup field must show the SE column of the status table's row whose Keyword is the
    // stored value.
    EXPECT_EQ(projects.fieldByName(QStringLiteral("_QUOTSTATUS")).asString(), seStatus);

    // Switching back must restore both the menus and the message text.
    chooseLanguage(QStringLiteral("UK"), true);
    EXPECT_EQ(m_main->menu(QStringLiteral("MenuProject"))->title(),
              interfaceRow("TableLangMenus", QStringLiteral("UK"), "MenuProject"));
    EXPECT_EQ(MsgText(QStringLiteral("35")), ukSorting);
}

TEST_F(LanguageTest, CancelKeepsTheLanguageAfterThePreview)
{
    const QString before = m_main->menu(QStringLiteral("MenuProject"))->title();
    m_script.expect(QStringLiteral("DlgLang"), [this](QDialog& d) {
        auto* list = d.findChild<QListWidget*>(QStringLiteral("DlgLangList"));
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->data(Qt::UserRole).toString() == QLatin1String("SE"))
                list->setCurrentRow(i);
        }
        // While the dialog is still open, its own title already shows the selected language.
        EXPECT_EQ(d.windowTitle(), interfaceRow("TableLangDialogs", QStringLiteral("SE"), "DlgLang"))
            << "the dialog previews the language";
        clickButton(d, QStringLiteral("BtnCancel"));
    });
    m_main->OptionsLanguages();
    // After Cancel, the setting, the menus and the language table's current record are all back on
    // UK.
    EXPECT_EQ(settings().system().Language, QStringLiteral("UK"));
    EXPECT_EQ(m_main->menu(QStringLiteral("MenuProject"))->title(), before);
    EXPECT_EQ(m_data.table(QStringLiteral("TableLangMain")).fieldByName(QStringLiteral("ID")).asString(),
              QStringLiteral("UK"));
}

TEST_F(LanguageTest, HelpPagesFallBackToEnglish)
{
    // No SE page exists yet, so the UK page is chosen.
    SetHelpFile(QStringLiteral("SE"));
    EXPECT_TRUE(HelpFile().endsWith(QStringLiteral("Help/KIRO_UK.html")));
    QFile se(app().helpDir() + QStringLiteral("KIRO_SE.html"));
    QDir().mkpath(app().helpDir());
    ASSERT_TRUE(se.open(QIODevice::WriteOnly));
    se.close();
    // The choice is made when SetHelpFile runs, so it is called again once the SE file exists.
    SetHelpFile(QStringLiteral("SE"));
    EXPECT_TRUE(HelpFile().endsWith(QStringLiteral("Help/KIRO_SE.html")));
}

TEST_F(LanguageTest, UserInformationNeedsNamesAndACompany)
{
    db::Dataset& users = m_data.table(QStringLiteral("TableUsers"));
    const int before = users.recordCount();
    QString id = QStringLiteral("NEWBIE"), name, company;
    m_script.expect(QStringLiteral("DlgUserInfo"), [](QDialog& d) {
        auto& dlg = dynamic_cast<TDlgUserInfo&>(d);
        // An unknown login shows the not-found label, prefills the login, and keeps OK disabled
        // until a name and a company are given.
        EXPECT_TRUE(d.findChild<QLabel*>(QStringLiteral("DlgUserInfoLblNotFound"))->isVisible());
        EXPECT_EQ(dlg.loginEdit()->text(), QStringLiteral("NEWBIE"));
        EXPECT_FALSE(dlg.okButton()->isEnabled());
        dlg.nameEdit()->setText(QStringLiteral("   "));
        dlg.companyBox()->setCurrentIndex(1);
        EXPECT_FALSE(dlg.okButton()->isEnabled()) << "a full name of spaces is no name";
        dlg.nameEdit()->setText(QStringLiteral("Nils Nybörjare"));
        EXPECT_TRUE(dlg.okButton()->isEnabled());
        // With saving unchecked, the values are returned but no user row is written.
        dlg.saveBox()->setChecked(false);
        clickButton(d, QStringLiteral("BtnOK"));
    });
    ASSERT_TRUE(ExecuteUserInfo(m_data, id, name, company, true));
    EXPECT_EQ(name, QStringLiteral("Nils Nybörjare"));
    EXPECT_FALSE(company.isEmpty());
    EXPECT_EQ(users.recordCount(), before) << "not saved: the values are for this run only";

    // The save box is left at its default, and the next line shows that this saves one more user
    // row.
    m_script.expect(QStringLiteral("DlgUserInfo"), [](QDialog& d) {
        auto& dlg = dynamic_cast<TDlgUserInfo&>(d);
        dlg.nameEdit()->setText(QStringLiteral("Nils Nybörjare"));
        dlg.companyBox()->setCurrentIndex(1);
        clickButton(d, QStringLiteral("BtnOK"));
    });
    ASSERT_TRUE(ExecuteUserInfo(m_data, id, name, company, true));
    EXPECT_EQ(users.recordCount(), before + 1);
    QString found, foundCompany;
    EXPECT_TRUE(m_data.UsersFindFullName(QStringLiteral("NEWBIE"), found, foundCompany));
    EXPECT_EQ(found, QStringLiteral("Nils Nybörjare"));
}

TEST(LanguageStartup, AnUnknownLogonNameOpensTheUserInformationOnce)
{
    TestWorkspace ws;
    ws.layOutDatabases();
    ScriptedInteraction script;
    app().setCurrentUserID(QStringLiteral("anna")); // registered as ANNA: the match is exact
    // The main window and its data modules are built by hand, so the startup that show triggers
    // runs in this test.
    TFormMain main;
    TFormData data;
    data.FormDataCreate();
    TFormDataPDB pdb;
    main.attachDataModules(&data, &pdb);
    int shown = 0;
    script.expect(QStringLiteral("DlgUserInfo"), [&](QDialog& d) {
        ++shown;
        EXPECT_TRUE(main.workspaceVisible()) << "after the tree is loaded";
        clickButton(d, QStringLiteral("BtnCancel"));
    });
    main.show();
    // Processing events lets the startup work queued by show run, and the dialog must appear
    // exactly once.
    QApplication::processEvents();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(app().currentUserName().isEmpty()) << "cancelled: the names stay empty";
    main.close();
}

// --- every caption of the real windows has its texts ---------------------------------

namespace {

class WindowTexts : public kiro::test::DemoMainWindow {
protected:
    // A column of an interface table on a language's row; nullopt when the
    // table has no such column.
    std::optional<QString> column(const char* table, const QString& language, const QString& name)
    {
        // Returns nullopt when the column is missing, so a column that is absent can be told apart
        // from one whose text is empty.
        db::Dataset& t = m_data.table(QString::fromLatin1(table));
        if (!t.findField(name).isValid())
            return std::nullopt;
        return t.lookup(QStringLiteral("ID"), language, name).toString();
    }
    // The text a component gets in a language: the dialog table before the
    // main table, as the translation looks it up.
    QString captionText(const QString& language, const QString& name)
    {
        // Once the dialog table has the column, its text is returned even when empty, and the main
        // table is not consulted.
        if (auto text = column("TableLangDialogs", language, name))
            return *text;
        return column("TableLangMain", language, name).value_or(QString());
    }

    // What is missing for a window, as "component: text" lines.
    QStringList untranslated(QWidget& window);

    QStringList m_missing;
};

// Texts that read the same in both languages, so they need no row: unit
// symbols, abbreviations and names.
bool sameInEveryLanguage(const QString& text)
{
    static const QStringList same = {QStringLiteral("PDB"),  QStringLiteral("OK"),    QStringLiteral("%"),
                                     QStringLiteral("KIRO"), QStringLiteral("TORVA"), QStringLiteral("NLLC")};
    if (same.contains(text.trimmed()))
        return true;
    // Any letter means the text needs a row. Digits, signs, spaces and an empty text pass, so "12
    // %" passes while "3 mm" does not.
    for (QChar c : text)
        if (c.isLetter())
            return false;
    return true; // numbers and signs
}

// Windows and controls whose texts are not captions: values of the data and
// of the product database (translated by its own tables), and what the
// program writes while it runs.
bool textIsData(const QObject& o)
{
    static const QStringList names = {QStringLiteral("DlgAboutText"), QStringLiteral("Prompt")};
    // The configurator's rows, classes and versions come from the product
    // database.
    static const QRegularExpression configurator(QStringLiteral("^TabPDB(Label\\d+|LabelTorva\\d+|TotClass|Data.*)$"));
    const QString name = o.objectName();
    if (names.contains(name) || configurator.match(name).hasMatch())
        return true;
    // The object itself or any of its ancestors being a ThmDBStatic marks the text as data.
    for (const QObject* p = &o; p; p = p->parent())
        if (qobject_cast<const ThmDBStatic*>(p))
            return true;
    return false;
}

bool belongsTo(const QObject& o, const QWidget& window)
{
    // Walks up the parents. Reaching the window counts; reaching another top-level widget first
    // means the object belongs to that window instead, except for menus, which are windows of
    // their own yet still count for the window that owns them.
    for (const QObject* p = o.parent(); p; p = p->parent()) {
        if (p == &window)
            return true;
        if (const auto* w = qobject_cast<const QWidget*>(p); w && w->isWindow() && !qobject_cast<const QMenu*>(w))
            return false;
    }
    return false;
}

QStringList WindowTexts::untranslated(QWidget& window)
{
    QStringList missing;
    const QString se = QStringLiteral("SE"), uk = QStringLiteral("UK");
    // Texts that read alike in every language, judged by their shown form, are skipped. An unnamed
    // control is reported because it has no column to look up; otherwise a gap in either SE or UK
    // is reported.
    auto need = [&](const QString& name, const QString& text, const std::function<QString(const QString&)>& textIn) {
        if (sameInEveryLanguage(kiro::test::shownText(text)))
            return;
        if (name.isEmpty()) {
            missing << QStringLiteral("%1: a control without a name: \"%2\"").arg(window.objectName(), text);
            return;
        }
        if (textIn(se).isEmpty() || textIn(uk).isEmpty())
            missing << QStringLiteral("%1: %2: \"%3\"").arg(window.objectName(), name, text);
    };
    // Binds a control's name to captionText and leaves the language open.
    auto caption = [this](const QString& name) {
        return [this, name](const QString& language) { return captionText(language, name); };
    };
    // Reads one entry of a semicolon-separated list. For "A;B;C", index 1 gives "B", and index 3
    // gives an empty text, which counts as missing.
    auto part = [this](const QString& name, int index) {
        return [this, name, index](const QString& language) {
            const QStringList parts = captionText(language, name).split(QLatin1Char(';'));
            return index < parts.size() ? parts.at(index) : QString();
        };
    };

    // The main window and the input box carry the program's title.
    const bool programTitle = window.objectName() == QLatin1String("FormMain") ||
                              window.objectName() == QLatin1String("DlgInput") ||
                              window.objectName() == QLatin1String("DlgMsg");
    // Those three windows carry the program's title, so it is not looked up.
    if (!programTitle && !window.windowTitle().isEmpty())
        need(window.objectName(), window.windowTitle(), caption(window.objectName()));
    for (QObject* o : window.findChildren<QObject*>()) {
        if (!belongsTo(*o, window) || textIsData(*o))
            continue;
        const QString name = o->objectName();
        if (auto* action = qobject_cast<QAction*>(o)) {
            if (action->isSeparator() || action->text().isEmpty() || !action->isVisible())
                continue;
            // Only actions in a menu, in the menu bar, or directly on the window are checked.
            if (!qobject_cast<QMenu*>(action->parent()) && !qobject_cast<QMenuBar*>(action->parent()) &&
                action->parent() != &window)
                continue; // a control's own actions (an edit's context menu) come with Qt's texts
            need(name, action->text(), [this, name](const QString& language) {
                return column("TableLangMenus", language, name).value_or(QString());
            });
        } else if (auto* tool = qobject_cast<QToolButton*>(o); tool && qobject_cast<QToolBar*>(tool->parentWidget())) {
            // A tool button whose default action is named is skipped; that action is checked with
            // the menus.
            if (tool->defaultAction() && !tool->defaultAction()->objectName().isEmpty())
                continue; // the action's own text
            // The tooltip is checked when there is one, otherwise the button's text, under the
            // button's own name in the tool-button table.
            need(name, tool->toolTip().isEmpty() ? tool->text() : tool->toolTip(), [this, name](const QString& l) {
                return column("TableLangToolButtons", l, name).value_or(QString());
            });
        } else if (qobject_cast<QStatusBar*>(o->parent())) {
            continue; // panels: the status bar's own row, checked with the main window's texts
        } else if (auto* group = qobject_cast<QGroupBox*>(o)) {
            // The title of a radio group is entry 0 of its list, and the title of any other group
            // box is a plain caption.
            if (!group->title().isEmpty())
                need(name, group->title(),
                     group->property("radioGroup").toBool() ? std::function<QString(const QString&)>(part(name, 0))
                                                            : std::function<QString(const QString&)>(caption(name)));
        } else if (auto* radio = qobject_cast<QRadioButton*>(o);
                   radio && radio->parentWidget() && radio->parentWidget()->property("radioGroup").toBool()) {
            QWidget* group = radio->parentWidget();
            const QVariant stored = group->property("storedValues");
            // A storedValues property that is set but empty means the item texts are the stored
            // values themselves.
            if (stored.isValid() && stored.toStringList().isEmpty())
                continue; // the item texts are the stored values
            const auto items = group->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
            // Entry 0 holds the group's title, so a radio button's entry is its position plus one:
            // the third direct child radio reads entry 3.
            need(group->objectName(), radio->text(), part(group->objectName(), int(items.indexOf(radio)) + 1));
        } else if (auto* button = qobject_cast<QAbstractButton*>(o)) {
            if (!button->text().isEmpty() && button->isVisibleTo(&window))
                need(name, button->text(), caption(name));
        } else if (auto* label = qobject_cast<QLabel*>(o)) {
            // Labels with rich text are left unchecked.
            if (label->textFormat() != Qt::RichText && !Qt::mightBeRichText(label->text()))
                need(name, label->text(), caption(name));
        } else if (auto* header = qobject_cast<QHeaderView*>(o);
                   header && !qobject_cast<QAbstractItemView*>(header->parent()) && header->model()) {
            // A header of its own (the configurator's row titles).
            for (int i = 0; i < header->count(); ++i)
                if (!header->isSectionHidden(i))
                    need(name, header->model()->headerData(i, header->orientation()).toString(), part(name, i));
        } else if (qobject_cast<QHeaderView*>(o)) {
            continue; // a view's header: the view's own titles
        } else if (auto* view = qobject_cast<QAbstractItemView*>(o)) {
            const QHeaderView* header = nullptr;
            if (auto* table = qobject_cast<QTableView*>(view))
                header = table->horizontalHeader();
            else if (auto* tree = qobject_cast<QTreeView*>(view))
                header = tree->header();
            // Views without a visible header or a model are skipped, as is the project tree.
            if (!header || header->isHidden() || !view->model() ||
                view == window.findChild<QTreeWidget*>(QStringLiteral("TreeProject")))
                continue;
            for (int i = 0; i < view->model()->columnCount(); ++i) {
                if (header->isSectionHidden(i))
                    continue;
                // Each visible column's title is entry i of the view's list.
                need(name, view->model()->headerData(i, Qt::Horizontal).toString(), part(name, i));
            }
        } else if (auto* tabs = qobject_cast<QTabWidget*>(o)) {
            for (int i = 0; i < tabs->count(); ++i)
                need(tabs->widget(i)->objectName(), tabs->tabText(i), caption(tabs->widget(i)->objectName()));
        }
    }
    return missing;
}

} // namespace

TEST_F(WindowTexts, EveryCaptionOfEveryWindowHasItsSwedishText)
{
    switchLanguage(QStringLiteral("SE"));
    // The set keeps each line once across all windows, and sorting gives a stable report.
    QSet<QString> missing;
    forEveryWindow([&](QWidget& window, const QString&) {
        for (const QString& line : untranslated(window))
            missing.insert(line);
    });
    QStringList sorted(missing.begin(), missing.end());
    sorted.sort();
    // The report mentions English as well because need flags a gap in either language.
    EXPECT_TRUE(sorted.isEmpty()) << "Captions without a Swedish (or English) text in the language tables:\n"
                                  << sorted.join(QLatin1Char('\n')).toStdString();
}
