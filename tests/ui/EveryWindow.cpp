/*
 * Sets up the main window on the demonstration databases and walks every window a user can reach,
 * handing each one to a caller's check together with a label. The main window is visited once for
 * each distinct kind of tree node and for each visible tab and inner tab it then shows. Dialogs
 * are built directly, translated, shown, checked and hidden, and two that live only while their
 * command runs are caught through the scripted interaction. After each change, processEvents lets
 * page switches and layout settle before the check runs.
 */
#include "ui/EveryWindow.h"

#include "app/DlgLogon.h"
#include "app/ui/InputText.h"
#include "app/ui/Msg.h"
#include "app/ui/Translate.h"
#include "core/AppContext.h"
#include "core/Messages.h"
#include "dialogs/CopyFiles.h"
#include "dialogs/DlgServer.h"
#include "dialogs/Lang.h"
#include "dialogs/OptCurr.h"
#include "dialogs/OptDB.h"
#include "dialogs/OptDiscMarg.h"
#include "dialogs/OptMail.h"
#include "dialogs/OptProj.h"
#include "dialogs/OptUnits.h"
#include "dialogs/SelDir.h"
#include "dialogs/UserInfo.h"
#include "links/LogView.h"
#include "pdb/widgets/DlgOptPDB.h"
#include "pdb/widgets/DlgPDBSelInfo.h"
#include "pdb/widgets/DlgPartInfo.h"
#include "pdb/widgets/DlgSelAcc.h"
#include "pdb/widgets/FormPartList.h"
#include "pdb/widgets/FrmQuickProd.h"
#include "tree/DlgDateSelect.h"
#include "tree/FormLegend.h"
#include "tree/NodeInfo.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"
#include "tree/pages/DlgAltProdAcc.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTabWidget>
#include <QTreeWidgetItemIterator>

namespace kiro::test {

// Lays out the demo databases and logs on before anything is created. The data module is created
// and attached before the window is shown, and the assertions then require a connected projects
// database and at least one project in the tree.
void DemoMainWindow::SetUp()
{
    m_ws.layOutDatabases(TestWorkspace::Projects::Demo);
    app().setCurrentUserID(QStringLiteral("ANNA"));
    m_main = std::make_unique<TFormMain>();
    m_data.FormDataCreate();
    m_main->attachDataModules(&m_data, &m_pdb);
    m_main->show();
    QApplication::processEvents();
    ASSERT_TRUE(m_data.projectsConnected());
    ASSERT_GT(m_main->treeProject()->topLevelItemCount(), 0);
}

void DemoMainWindow::TearDown()
{
    // Closing before destruction lets the window's close handling run. The null check covers a
    // SetUp that failed before the window was made.
    if (m_main)
        m_main->close();
    m_main.reset();
}

void DemoMainWindow::switchLanguage(const QString& language)
{
    // Sets both the application language and the other language, then processes events so the
    // retranslated texts are in place.
    m_main->SetLangApplication(language);
    m_main->SetLangOther(language);
    QApplication::processEvents();
}

// A '&' drops out and the character after it is kept as is. So "E&xit" gives "Exit" and "&&Save"
// gives "&Save", while a lone trailing '&' stays because nothing follows it.
QString shownText(const QString& caption)
{
    QString text;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption.at(i) == u'&' && i + 1 < caption.size())
            ++i; // "&&" shows one ampersand, "&x" shows x
        text += caption.at(i);
    }
    return text;
}

namespace {

// One node of each kind the detail pages distinguish; documents are left
// out, their viewers start outside programs.
QList<QTreeWidgetItem*> oneNodeOfEachView(QTreeWidget& tree)
{
    // The key is the node kind number. For a product or accessory that is External or Spare, "ext"
    // is appended, so internal and external items of the same kind are visited separately.
    QList<QTreeWidgetItem*> nodes;
    QSet<QString> seen;
    // The iterator walks every item, children included, in tree order, and only the first node
    // with each key is kept.
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        QTreeWidgetItem* node = *it;
        const int kind = NodeKindOf(node);
        if (kind == NodeKindProjDoc || kind == NodeKindProdDoc)
            continue;
        QString view = QString::number(kind);
        if (const auto* p = NodeInfoAs<TProdInfo>(node))
            view += p->External || p->Spare ? QStringLiteral("ext") : QString();
        if (const auto* a = NodeInfoAs<TAccInfo>(node))
            view += a->External || a->Spare ? QStringLiteral("ext") : QString();
        if (!seen.contains(view)) {
            seen.insert(view);
            nodes << node;
        }
    }
    return nodes;
}

} // namespace

void DemoMainWindow::forEveryWindow(const WindowCheck& check)
{
    forEveryMainWindowPage(check);
    forEveryDialog(check);
}

void DemoMainWindow::forEveryMainWindowPage(const WindowCheck& check)
{
    ThmTreeView& tree = *m_main->treeProject();
    check(*m_main, QStringLiteral("main window"));
    for (QTreeWidgetItem* node : oneNodeOfEachView(tree)) {
        tree.setCurrentItem(node);
        QApplication::processEvents();
        auto* pages = m_main->findChild<QTabWidget*>(QStringLiteral("PageDetails"));
        // A missing details widget simply leaves the loop without visiting any tab.
        for (int i = 0; pages && i < pages->count(); ++i) {
            // Hidden tabs are skipped, because the selected node does not show them.
            if (!pages->isTabVisible(i))
                continue;
            pages->setCurrentIndex(i);
            QApplication::processEvents();
            const QString where =
                QStringLiteral("main window, node '%1', tab %2").arg(node->text(0), pages->widget(i)->objectName());
            check(*m_main, where);
            // Tabs inside the page (comments, costs and sales, ...) each
            // show their own controls.
            for (QTabWidget* inner : pages->widget(i)->findChildren<QTabWidget*>()) {
                if (!inner->isVisible())
                    continue;
                // Starts at 1 because the page check above already saw the inner tab in its
                // current position. Afterwards it is put back to 0 so later pages and nodes start
                // from the first inner tab.
                for (int j = 1; j < inner->count(); ++j) {
                    inner->setCurrentIndex(j);
                    QApplication::processEvents();
                    check(*m_main, where + QStringLiteral(", inner tab ") + inner->widget(j)->objectName());
                }
                inner->setCurrentIndex(0);
            }
        }
    }
    // Back on a project, as the user starts.
    tree.setCurrentItem(tree.topLevelItem(0));
    // Returning to the first project leaves the window the way a user finds it.
    QApplication::processEvents();
}

void DemoMainWindow::forEveryDialog(const WindowCheck& check)
{
    // Windows made the way their commands make them, shown at the size they
    // open with.
    auto visit = [&](QWidget& window) {
        // Translated before it is shown, so the check sees the current language at the window's
        // opening size.
        TranslateForm(window);
        window.show();
        QApplication::processEvents();
        check(window, window.objectName());
        for (QTabWidget* inner : window.findChildren<QTabWidget*>()) {
            // Inner tab 0 is covered by the first check, the others one by one, and tab 0 is made
            // current again before the window is hidden.
            for (int j = 1; j < inner->count(); ++j) {
                inner->setCurrentIndex(j);
                QApplication::processEvents();
                check(window, window.objectName() + QStringLiteral(", tab ") + inner->widget(j)->objectName());
            }
            inner->setCurrentIndex(0);
        }
        window.hide();
    };
    // Every dialog gets the main window as parent. Each one lives in its own block and is
    // destroyed before the next is made.
    QWidget* parent = m_main.get();
    {
        TDlgLogon d(parent);
        visit(d);
    }
    {
        TDlgLang d(m_data, GetActiveLanguage(), parent);
        visit(d);
    }
    {
        TDlgOptDB d(parent);
        visit(d);
    }
    {
        TDlgSelDir d(parent);
        visit(d);
    }
    {
        TDlgCopyFiles d(parent);
        visit(d);
    }
    {
        TDlgUserInfo d(m_data.table(QStringLiteral("TableUsers")), m_data.table(QStringLiteral("TableSales")), parent);
        // The user dialog is visited in its not-registered state.
        d.setNotRegistered(true);
        visit(d);
    }
    // Currency and discount options are each visited in both modes.
    for (const bool projectMode : {false, true}) {
        TDlgOptCurr currencies(m_data, projectMode, parent);
        visit(currencies);
        TDlgOptDiscMarg discounts(m_data, projectMode, parent);
        visit(discounts);
    }
    {
        TDlgOptUnits d(m_data, true, true, false, parent);
        visit(d);
    }
    {
        TDlgOptProj d(parent);
        visit(d);
    }
    {
        TDlgOptMail d(parent);
        visit(d);
    }
    {
        TDlgServer d(parent);
        visit(d);
    }
    {
        TdlgLogView d(m_data, {}, parent);
        visit(d);
    }
    {
        TDlgDateSelect d(parent);
        visit(d);
    }
    {
        TDlgAltProdAcc d(m_data.source(QStringLiteral("SourceAltProducts")), parent);
        visit(d);
    }
    {
        TFormLegend d(parent);
        visit(d);
    }
    {
        TdlgPDBSelInfo d(parent);
        visit(d);
    }
    {
        TDlgOptPDB d(parent);
        visit(d);
    }
    {
        TFormPartList d(parent);
        visit(d);
    }
    {
        TfrmQuickProd d(m_data, m_pdb, parent);
        visit(d);
    }
    {
        TDlgPartInfo d(m_data, parent);
        visit(d);
    }
    {
        TDlgSelAcc d(parent);
        visit(d);
    }
    // Message boxes with every button they can have.
    for (const QList<int>& codes :
         QList<QList<int>>{{MsgCodeYes, MsgCodeNo, MsgCodeCancel},
                           {MsgCodeOK, MsgCodeCancel},
                           {MsgCodeAbort, MsgCodeRetry, MsgCodeIgnore},
                           {MsgCodeYes, MsgCodeYesToAll, MsgCodeNo, MsgCodeNoToAll, MsgCodeAll}}) {
        TDlgMsg d(parent);
        // The first code of each set is the default button, and the sets together cover every
        // button code.
        d.setup(QStringLiteral("KIRO"), MsgText(QStringLiteral("28")), codes, codes.first());
        visit(d);
    }
    // Dialogs that exist only while their command runs.
    auto whileOpen = [&](const QString& name, const std::function<void()>& command) {
        // Capturing by reference is enough because the expectation fires inside command() while
        // this lambda is still running. The dialog is rejected once it has been checked.
        m_script.expect(name, [&](QDialog& d) {
            d.show();
            QApplication::processEvents();
            check(d, d.objectName());
            d.reject();
        });
        command();
        // done() reports whether the expected dialog actually appeared.
        EXPECT_TRUE(m_script.done()) << name.toStdString() << " did not open";
    };
    whileOpen(QStringLiteral("DlgInput"), [] {
        QString value = QStringLiteral("Pump station");
        // The input dialog comes up with this value filled in.
        InputText(QStringLiteral("New name of the project:"), value);
    });
    // The About dialog is opened through its menu action, as a user would.
    whileOpen(QStringLiteral("DlgAbout"),
              [this] { m_main->findChild<QAction*>(QStringLiteral("MenuHelpAbout"))->trigger(); });
}

} // namespace kiro::test
