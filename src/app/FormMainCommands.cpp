// The Project, Edit and Printout menus, the tree's context menu and the
// toolbar: what each offers, when it is enabled, and the edit commands.

#include "app/FormMain.h"

#include "app/ui/DialogService.h"
#include "app/ui/Translate.h"
#include "core/AppContext.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Dataset.h"
#include "dialogs/DlgAddr.h"
#include "links/DlgExtProds.h"
#include "pdb/widgets/DlgPartInfo.h"
#include "platform/Clipboard.h"
#include "platform/Shell.h"
#include "tree/NodeInfo.h"
#include "tree/ProjectTree.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolBar>
#include <QUrl>

namespace kiro {

namespace {

// The item-creating and item-changing commands carry this tag, in the
// Project menu and in the tree's context menu.
constexpr int ItemCommandTag = 1;

// Stores the tag as the dynamic property "tag" on the action, where tagOf reads it back;
// buildProjectMenu gives the Exit entry -1 and item commands ItemCommandTag.
void setTag(QAction* action, int tag)
{
    action->setProperty("tag", tag);
}

// Reads back the tag stored by setTag; an action that never got one reads as 0, so untagged
// actions and tag 0 cannot be told apart.
int tagOf(const QAction* action)
{
    const QVariant v = action->property("tag");
    return v.isValid() ? v.toInt() : 0;
}

// Pictures of the toolbar, drawn for this program at 17 by 17 pixels so that
// they stay crisp beside the tree's images.
QIcon toolImage(int index)
{
    // A fresh QPixmap holds undefined pixels, so it is cleared to transparent before drawing; any
    // index outside 0 to 8 leaves the icon fully transparent.
    QPixmap pm(17, 17);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(40, 40, 40);
    // Draws a folder outline whose tab rises at the left edge; the half-pixel coordinates put the
    // one-pixel antialiased pen on pixel centres so the edges stay sharp.
    auto folder = [&](QColor fill) {
        p.setPen(ink);
        p.setBrush(fill);
        QPainterPath path;
        path.moveTo(1.5, 4.5);
        path.lineTo(6.5, 4.5);
        path.lineTo(8, 6);
        path.lineTo(15.5, 6);
        path.lineTo(15.5, 14.5);
        path.lineTo(1.5, 14.5);
        path.closeSubpath();
        p.drawPath(path);
    };
    auto page = [&] {
        p.setPen(ink);
        p.setBrush(Qt::white);
        QPainterPath path;
        path.moveTo(3.5, 1.5);
        path.lineTo(10.5, 1.5);
        path.lineTo(13.5, 4.5);
        path.lineTo(13.5, 15.5);
        path.lineTo(3.5, 15.5);
        path.closeSubpath();
        p.drawPath(path);
        p.setPen(QColor(140, 140, 140));
        // Four grey text lines at y = 6.5, 8.5, 10.5 and 12.5, inside the page's white body.
        for (int y = 6; y <= 12; y += 2)
            p.drawLine(QPointF(5.5, y + 0.5), QPointF(11.5, y + 0.5));
    };
    // A plus sign centred near (12.5, 4.5) in the top right corner, drawn last so it lies over the
    // main picture.
    auto plus = [&](QColor c) {
        p.setPen(QPen(c, 2.2));
        p.drawLine(QPointF(12.5, 1), QPointF(12.5, 8));
        p.drawLine(QPointF(9, 4.5), QPointF(16, 4.5));
    };
    auto curve = [&] {
        p.setPen(QPen(QColor(0, 90, 200), 1.6));
        p.setBrush(Qt::NoBrush);
        QPainterPath path;
        path.moveTo(2, 4);
        path.cubicTo(7, 4, 11, 8, 14, 15);
        p.drawPath(path);
        p.setPen(ink);
        p.drawLine(QPointF(1.5, 1), QPointF(1.5, 15.5));
        p.drawLine(QPointF(1.5, 15.5), QPointF(16, 15.5));
    };
    // Builds a 16-corner star around c: the angle steps by pi/8, odd corners lie at radius r and
    // even ones at 0.72 r, so the outline shows 8 teeth; a white hole of radius 0.3 r is drawn at
    // the centre.
    auto gear = [&](QPointF c, double r, QColor fill) {
        p.setPen(ink);
        p.setBrush(fill);
        QPainterPath path;
        for (int i = 0; i < 16; ++i) {
            const double a = i * M_PI / 8;
            const double rr = (i % 2) ? r : r * 0.72;
            const QPointF pt(c.x() + rr * std::cos(a), c.y() + rr * std::sin(a));
            // The first corner (i = 0) starts the path and every later corner extends it.
            i ? path.lineTo(pt) : path.moveTo(pt);
        }
        path.closeSubpath();
        p.drawPath(path);
        p.setBrush(Qt::white);
        p.drawEllipse(c, r * 0.3, r * 0.3);
    };
    // The case numbers follow the order of the tools array in buildToolBar, which passes 0, 1, 2
    // and so on as it adds each button.
    switch (index) {
    case 0: // new project
        folder(QColor(250, 210, 90));
        plus(QColor(0, 140, 0));
        break;
    case 1: // new product from TORVA
        curve();
        plus(QColor(0, 140, 0));
        break;
    case 2: // edit product in TORVA
        curve();
        p.setPen(QPen(QColor(180, 90, 0), 2.4));
        p.drawLine(QPointF(9, 9), QPointF(15, 3));
        break;
    case 3: // new product from the configurator
        gear(QPointF(7.5, 9.5), 6.5, QColor(120, 160, 220));
        plus(QColor(0, 140, 0));
        break;
    case 4: // new accessory from the configurator
        gear(QPointF(7, 10), 4.5, QColor(160, 200, 140));
        plus(QColor(0, 140, 0));
        break;
    case 5: // external product
        p.setPen(ink);
        p.setBrush(QColor(210, 180, 140));
        p.drawRect(QRectF(1.5, 6.5, 10, 9));
        p.setPen(QPen(QColor(0, 110, 200), 2));
        p.drawLine(QPointF(8, 9), QPointF(15, 2));
        p.drawLine(QPointF(10.5, 2), QPointF(15, 2));
        p.drawLine(QPointF(15, 2), QPointF(15, 6.5));
        break;
    case 6: // spare product
        p.setPen(QPen(QColor(90, 90, 100), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 13), QPointF(11, 6));
        p.setPen(ink);
        p.setBrush(QColor(150, 150, 160));
        p.drawEllipse(QPointF(12, 5), 3.5, 3.5);
        p.setBrush(Qt::transparent);
        // Clear mode erases the pixels under the following rectangle instead of painting them,
        // cutting a notch out of the top right of the circle just drawn.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.drawRect(QRectF(12, 1, 4, 3));
        break;
    case 7: // add document
        page();
        plus(QColor(0, 140, 0));
        break;
    case 8: // delete item
        p.setPen(QPen(QColor(200, 30, 30), 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3.5, 3.5), QPointF(13.5, 13.5));
        p.drawLine(QPointF(13.5, 3.5), QPointF(3.5, 13.5));
        break;
    default: break;
    }
    // The painter must be ended before the pixmap is handed to QIcon, so that all drawing is
    // complete.
    p.end();
    return QIcon(pm);
}

// What a focused control other than the tree offers to the edit commands.
struct EditTarget {
    // At most one of line, text and plain is set: a line edit (own, or inside a combo box or spin
    // box) takes precedence, and QPlainTextEdit does not derive from QTextEdit.
    QWidget* widget = nullptr;
    QLineEdit* line = nullptr;
    QTextEdit* text = nullptr;
    QPlainTextEdit* plain = nullptr;
};

// Returns an empty target for a null widget; a combo box that is not editable has no line edit,
// and since it is neither kind of text editor either, all three pointers stay null.
EditTarget editTargetOf(QWidget* w)
{
    EditTarget t;
    t.widget = w;
    if (!w)
        return t;
    if (auto* combo = qobject_cast<QComboBox*>(w))
        t.line = combo->lineEdit();
    else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
        t.line = spin->findChild<QLineEdit*>();
    else
        t.line = qobject_cast<QLineEdit*>(w);
    // Text editors are checked only when no line edit was found.
    if (!t.line) {
        t.text = qobject_cast<QTextEdit*>(w);
        t.plain = qobject_cast<QPlainTextEdit*>(w);
    }
    return t;
}

// Looks at the first editor that is set, in the order line, text, plain; a target with no editor
// has no text.
bool hasText(const EditTarget& t)
{
    if (t.line)
        return !t.line->text().isEmpty();
    if (t.text)
        return !t.text->document()->isEmpty();
    if (t.plain)
        return !t.plain->document()->isEmpty();
    return false;
}

// Same order as hasText; for the two text editors the selection is read from their text cursor.
bool hasSelection(const EditTarget& t)
{
    if (t.line)
        return t.line->hasSelectedText();
    if (t.text)
        return t.text->textCursor().hasSelection();
    if (t.plain)
        return t.plain->textCursor().hasSelection();
    return false;
}

// Same order as hasText; a target with no editor never offers undo.
bool canUndo(const EditTarget& t)
{
    if (t.line)
        return t.line->isUndoAvailable();
    if (t.text)
        return t.text->document()->isUndoAvailable();
    if (t.plain)
        return t.plain->document()->isUndoAvailable();
    return false;
}

// Compares case-insensitively by upper-casing the path, so "plan.kiro_prj" and "PLAN.KIRO_PRJ"
// both count as transfer files.
bool isTransferFile(const QString& path)
{
    const QString upper = path.toUpper();
    return upper.endsWith(QLatin1String(".KIRO_PRJ")) || upper.endsWith(QLatin1String(".KIRO_PRD")) ||
           upper.endsWith(QLatin1String(".KIRO_ACC"));
}

} // namespace

// --- building ---------------------------------------------------------------

void TFormMain::buildProjectMenu()
{
    // Expects the Project menu and its Exit action to exist already under these names; every new
    // entry is inserted before Exit so that Exit stays last.
    QMenu* project = m_menus.value(QStringLiteral("MenuProject"));
    QAction* exit = m_actions.value(QStringLiteral("MenuProjectExit"));
    // Puts the entry into the given submenu or, without one, in front of Exit; a null command
    // leaves it unconnected; every entry, submenu items included, is registered by name and tagged
    // ItemCommandTag.
    auto add = [&](const char* name, const char* caption, void (TFormMain::*command)(), QMenu* into = nullptr) {
        QAction* a = new QAction(QString::fromUtf8(caption), into ? static_cast<QObject*>(into) : project);
        a->setObjectName(QString::fromLatin1(name));
        m_actions.insert(a->objectName(), a);
        if (command)
            connect(a, &QAction::triggered, this, command);
        if (into)
            into->addAction(a);
        else
            project->insertAction(exit, a);
        setTag(a, ItemCommandTag);
        return a;
    };
    // Registers both the submenu and its menu action under the same name, so m_actions lookups
    // such as hiding "MenuProjectNewProduct" act on the whole submenu.
    auto submenu = [&](const char* name, const char* caption) {
        auto* m = new QMenu(QString::fromUtf8(caption), project);
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        m_menus.insert(m->objectName(), m);
        m_actions.insert(m->objectName(), m->menuAction());
        project->insertMenu(exit, m);
        setTag(m->menuAction(), ItemCommandTag);
        return m;
    };
    // Separators are inserted before Exit too and registered by name.
    auto separator = [&](const char* name) {
        QAction* s = project->insertSeparator(exit);
        s->setObjectName(QString::fromLatin1(name));
        m_actions.insert(s->objectName(), s);
    };

    // The order of these calls is the order of the entries in the menu.
    add("MenuProjectNewProject", "&New project", &TFormMain::ProjectNewProject);
    add("MenuProjectNewPDB", "Use &Product configurator ...", &TFormMain::ProjectNewProductPDB);
    QMenu* newProduct = submenu("MenuProjectNewProduct", "New &product");
    add("MenuProjectNewTORVA", "Use &TORVA ...", &TFormMain::ProjectNewProductTORVA, newProduct);
    add("MenuProjectNewExtSimple", "Get &external (simple) ...", &TFormMain::ProjectNewProductExtSimple, newProduct);
    add("MenuProjectNewProdSpare", "Get &spare ...", &TFormMain::ProjectNewProductSpare, newProduct);
    add("MenuProjectNewExtComplex", "Get e&xternal (PDB-style) ...", &TFormMain::ProjectNewProductExtComplex,
        newProduct);
    QMenu* newAccessory = submenu("MenuProjectNewAccessory", "New &accessory");
    add("MenuProjectNewAccPDB", "Use &PDB ...", &TFormMain::ProjectNewAccPDB, newAccessory);
    add("MenuProjectNewAccExternal", "Get &external (simple) ...", &TFormMain::ProjectNewAccExtSimple, newAccessory);
    add("MenuProjectNewAccSpare", "Get &spare ...", &TFormMain::ProjectNewAccSpare, newAccessory);
    add("MenuProjectAddDocument", "Add &document ...", &TFormMain::ProjectAddDocument);
    separator("MenuProject_1");
    add("MenuProjectNewRevision", "&Create a new revision", &TFormMain::ProjectNewRevision);
    add("MenuProjectCustomerOrder", "Create c&ustomer order ...", &TFormMain::ProjectCustomerOrder);
    add("MenuProjectPurchaseOrder", "Create purc&hase orders ...", &TFormMain::ProjectPurchaseOrder);
    separator("MenuProject_2");
    add("MenuProjectRenameItem", "&Rename item", &TFormMain::ProjectRenameItem);
    add("MenuProjectSearch", "&Search ...", &TFormMain::ProjectSearch);
    separator("MenuProject_3");
    add("MenuProjectSendAsEmail", "Send as &e-mail", &TFormMain::ProjectSendAsEmail);
    add("MenuProjectSendPurchaseOrder", "Send purchase &orders", &TFormMain::ProjectSendPurchaseOrder);
    separator("MenuProject_4");
    // Exit keeps its own tag so it is never taken for an item command.
    setTag(exit, -1);
    // Enabled and visible states are recomputed each time the menu opens, not kept up to date in
    // between.
    connect(project, &QMenu::aboutToShow, this, &TFormMain::MenuProjectEnable);
}

void TFormMain::buildEditMenu()
{
    QMenu* edit = m_menus.value(QStringLiteral("MenuEdit"));
    // Each Edit entry gets its standard shortcut and its handler; the handlers themselves check
    // whether the tree has the focus.
    auto add = [&](const char* name, const char* caption, QKeySequence key, void (TFormMain::*command)()) {
        QAction* a = addAction(edit, QString::fromLatin1(name), QString::fromUtf8(caption));
        // Editors claim their standard keys before a window shortcut sees
        // them; the handlers decide between the tree and other controls.
        a->setShortcut(key);
        connect(a, &QAction::triggered, this, command);
        return a;
    };
    add("MenuEditUndo", "&Undo", QKeySequence(Qt::CTRL | Qt::Key_Z), &TFormMain::EditUndo);
    edit->addSeparator();
    add("MenuEditCut", "Cu&t", QKeySequence(Qt::CTRL | Qt::Key_X), &TFormMain::EditCut);
    add("MenuEditCopy", "&Copy", QKeySequence(Qt::CTRL | Qt::Key_C), &TFormMain::EditCopy);
    add("MenuEditCopyText", "Copy text", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), &TFormMain::EditCopyText);
    add("MenuEditPaste", "&Paste", QKeySequence(Qt::CTRL | Qt::Key_V), &TFormMain::EditPaste);
    add("MenuEditDelete", "&Delete", QKeySequence(Qt::Key_Delete), &TFormMain::EditDelete);
    edit->addSeparator();
    add("MenuEditSelectAll", "Select &all", QKeySequence(Qt::CTRL | Qt::Key_A), &TFormMain::EditSelAll);
    // MenuEditEnable recomputes which edit commands apply to the focused control each time the
    // menu opens.
    connect(edit, &QMenu::aboutToShow, this, &TFormMain::MenuEditEnable);
}

void TFormMain::buildPrintoutMenu()
{
    QMenu* printout = m_menus.value(QStringLiteral("MenuPrintout"));
    // Creates the entry as a child of the menu it goes into and registers it by name; only the two
    // export entries are connected in this method.
    auto add = [&](QMenu* into, const char* name, const char* caption) {
        QAction* a = new QAction(QString::fromUtf8(caption), into);
        a->setObjectName(QString::fromLatin1(name));
        into->addAction(a);
        m_actions.insert(a->objectName(), a);
        return a;
    };
    // As in the Project menu, the submenu and its action share one name in m_menus and m_actions.
    auto submenu = [&](const char* name, const char* caption) {
        auto* m = printout->addMenu(QString::fromUtf8(caption));
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        m_menus.insert(m->objectName(), m);
        m_actions.insert(m->objectName(), m->menuAction());
        return m;
    };
    add(printout, "MenuPrintoutCompiled", "&Compiled ...");
    printout->addSeparator();
    add(printout, "MenuPrintoutOverQuot", "O&verview quotation");
    QMenu* det = submenu("MenuPrintoutDetQuot", "Detailed &quotation");
    add(det, "MenuPrintoutDetQuotAll", "&All products");
    add(det, "MenuPrintoutDetQuotSel", "&Selected product");
    QMenu* cust = submenu("MenuPrintoutCustOrd", "Customer &order");
    add(cust, "MenuPrintoutCustOrdAll", "&All orders");
    add(cust, "MenuPrintoutCustOrdSel", "&Selected order");
    QMenu* purch = submenu("MenuPrintoutPurchOrd", "&Purchase order");
    add(purch, "MenuPrintoutPurchOrdAll", "&All orders");
    add(purch, "MenuPrintoutPurchOrdSel", "&Selected order");
    QMenu* tech = submenu("MenuPrintoutTechData", "&Technical data");
    add(tech, "MenuPrintoutTechDataAll", "&All products");
    add(tech, "MenuPrintoutTechDataSel", "&Selected product");
    add(printout, "MenuPrintoutDocument", "&Document");
    QMenu* curve = submenu("MenuPrintoutCurve", "C&urve");
    add(curve, "MenuPrintoutCurveAll", "&All products");
    add(curve, "MenuPrintoutCurveSel", "&Selected product");
    printout->addSeparator();
    add(printout, "MenuPrintoutSelection", "Printout &selection ...");
    add(printout, "MenuPrintoutSettings", "P&rinter settings ...");
    printout->addSeparator();
    connect(add(printout, "MenuPrintoutExportToWord", "Export to &Word"), &QAction::triggered, this,
            &TFormMain::PrintoutExportToWord);
    connect(add(printout, "MenuPrintoutExportToExcel", "Export to E&xcel"), &QAction::triggered, this,
            &TFormMain::PrintoutExportToExcel);
    // Called after every entry above has been registered by name.
    connectPrintoutMenu();
    connect(printout, &QMenu::aboutToShow, this, &TFormMain::MenuPrintoutEnable);
    // Sets the initial state before the menu is first opened.
    MenuPrintoutEnable();
}

void TFormMain::buildToolsMenu()
{
    // The commands of those who maintain the data; each is enabled when the
    // function behind it exists.
    QMenu* tools = m_menus.value(QStringLiteral("MenuTools"));
    // The new entries are inserted before the Log entry, so they appear in the order of the items
    // table above it.
    QAction* log = m_actions.value(QStringLiteral("MenuToolsLog"));
    const char* items[][2] = {
        {"MenuToolsEditCust", "Edit c&ustomers ..."},
        {"MenuToolsEditSupp", "Edit &suppliers ..."},
        {"MenuToolsEditSales", "Edit s&ales companies ..."},
        {"MenuToolsDesignPrintout", "&Design printout ..."},
        {"MenuToolsExportPrices", "Ex&port prices"},
        {"MenuToolsImportCustomers", "Import &customers ..."},
        {"MenuToolsImportExtProds", "Import e&xternal products ..."},
        {"MenuToolsImportSpares", "Imp&ort spares ..."},
        {"MenuToolsImportPOP", "&Import POP file ..."},
    };
    // Counts the position in the items table and is incremented for every item, so the first three
    // entries (customers, suppliers, sales companies) get 0, 1 and 2.
    int tag = 0;
    for (const auto& item : items) {
        QAction* a = new QAction(QString::fromUtf8(item[1]), tools);
        a->setObjectName(QString::fromLatin1(item[0]));
        // The address book's three lists (tags 0 to 2).
        if (QLatin1String(item[0]) == QLatin1String("MenuToolsExportPrices")) {
            connect(a, &QAction::triggered, this, &TFormMain::ToolsExportPrices);
        } else if (tag <= 2) {
            a->setData(tag);
            // The list number is read from the action's data when the entry is triggered; nothing
            // happens while m_data is null.
            connect(a, &QAction::triggered, this, [this, a] {
                if (m_data)
                    ToolsEditAddr(*m_data, a->data().toInt(), this);
            });
        } else if (a->objectName() == QLatin1String("MenuToolsDesignPrintout")) {
            connect(a, &QAction::triggered, this, [this] { ToolsDesignPrintout(); });
        } else if (connectImportCommand(a)) {
        } else {
            // An entry that connectImportCommand reports as not connected stays in the menu but
            // disabled.
            a->setEnabled(false);
        }
        ++tag;
        tools->insertAction(log, a);
        m_actions.insert(a->objectName(), a);
    }
    tools->insertSeparator(log);
    // The price export is offered only where a program for it is set up.
    connect(tools, &QMenu::aboutToShow, this, [this] {
        // Re-reads the settings on every opening, so a command entered while the program runs is
        // picked up the next time the menu opens.
        m_actions.value(QStringLiteral("MenuToolsExportPrices"))->setEnabled(!exportPricesCommand().isEmpty());
    });
    // Applies the same rule once at build time, before the menu is first opened.
    m_actions.value(QStringLiteral("MenuToolsExportPrices"))->setEnabled(!exportPricesCommand().isEmpty());
    QAction* dov = addAction(tools, QStringLiteral("MenuToolsDOV"), QStringLiteral("&DOV ..."));
    connect(dov, &QAction::triggered, this, [this] { ToolsDOV(); });
}

// Empty when the settings are not open or the value is missing or only whitespace, since the value
// is trimmed.
QString TFormMain::exportPricesCommand() const
{
    return settings().isOpen()
        ? settings().file().readString(QStringLiteral("Tools"), QStringLiteral("ExportPrices")).trimmed()
        : QString();
}

void TFormMain::ToolsExportPrices()
{
    // The command is read again at trigger time, so a setting that became empty makes this a
    // silent no-op.
    const QString command = exportPricesCommand();
    if (command.isEmpty())
        return;
    QString error;
    // Starts the command without waiting for it, passing the program's directory and the working
    // directory; on failure the returned error text is shown to the user.
    if (!StartDetachedCommand(command, app().exeDir(), app().workDir(), &error))
        ShowPlainMessage(QStringLiteral("The price export could not be started:\n") + error);
}

void TFormMain::buildPopupTree()
{
    m_popupTree = new QMenu(this);
    m_popupTree->setObjectName(QStringLiteral("PopupTree"));
    // The command parameter is generic so this helper accepts any TFormMain member pointer that
    // connect accepts.
    auto add = [&](QMenu* into, const char* name, const char* caption, auto command) {
        QAction* a = into->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        m_actions.insert(a->objectName(), a);
        connect(a, &QAction::triggered, this, command);
        return a;
    };
    // The entries that create or change items carry ItemCommandTag as in the Project menu; the
    // Cut, Copy, Copy text and Paste entries share the Edit menu's handlers and stay untagged.
    setTag(add(m_popupTree, "PopupTreeNewProject", "&New project", &TFormMain::ProjectNewProject), ItemCommandTag);
    // The submenu and its action are named alike, but the submenu is not put into m_menus, only
    // its entries into m_actions.
    QMenu* product = m_popupTree->addMenu(QStringLiteral("New &product"));
    product->setObjectName(QStringLiteral("PopupTreeNewProduct"));
    product->menuAction()->setObjectName(QStringLiteral("PopupTreeNewProduct"));
    setTag(product->menuAction(), ItemCommandTag);
    add(product, "PopupTreeNewProductTORVA", "Use &TORVA ...", &TFormMain::ProjectNewProductTORVA);
    add(product, "PopupTreeNewProductPDB", "Use &PDB ...", &TFormMain::ProjectNewProductPDB);
    add(product, "PopupTreeNewProductEXT", "Get &external (simple) ...", &TFormMain::ProjectNewProductExtSimple);
    QAction* complex = product->addAction(QStringLiteral("Get e&xternal (PDB model) ..."));
    complex->setObjectName(QStringLiteral("PopupTreeNewProductExtComplex"));
    m_actions.insert(complex->objectName(), complex);
    setTag(add(m_popupTree, "PopupTreeNewAccessory", "New &accessory", &TFormMain::ProjectNewAccPDB), ItemCommandTag);
    setTag(add(m_popupTree, "PopupTreeAddDocument", "Add d&ocument ...", &TFormMain::ProjectAddDocument),
           ItemCommandTag);
    m_popupTree->addSeparator();
    add(m_popupTree, "PopupTreeCut", "Cut", &TFormMain::EditCut);
    add(m_popupTree, "PopupTreeCopy", "Copy", &TFormMain::EditCopy);
    add(m_popupTree, "PopupTreeCopyText", "Copy text", &TFormMain::EditCopyText);
    add(m_popupTree, "PopupTreePaste", "Paste", &TFormMain::EditPaste);
    m_popupTree->addSeparator();
    setTag(add(m_popupTree, "PopupTreeRenameItem", "&Rename item", &TFormMain::ProjectRenameItem), ItemCommandTag);
    setTag(add(m_popupTree, "PopupTreeDeleteItem", "&Delete item", &TFormMain::DeleteSelectedItem), ItemCommandTag);
    m_popupTree->addSeparator();
    add(m_popupTree, "PopupTreeDisplayItems", "Display &item numbers ...", &TFormMain::ProjectDisplayItemNumbers);
    add(m_popupTree, "PopupTreeDisplayItemsSend", "&Send", &TFormMain::ProjectSendAsEmail);
    QAction* word = m_popupTree->addAction(QStringLiteral("Send to &Word"));
    word->setObjectName(QStringLiteral("PopupTreeSendToWord"));
    word->setVisible(false);
    m_actions.insert(word->objectName(), word);
    // PopupTreePopup sets the entries' states each time the context menu opens.
    connect(m_popupTree, &QMenu::aboutToShow, this, &TFormMain::PopupTreePopup);
}

void TFormMain::buildToolBar()
{
    // One toolbar button: its object name, the text used both as label and tooltip, and its
    // handler.
    struct Tool {
        const char* name;
        const char* hint;
        void (TFormMain::*command)();
    };
    const Tool tools[] = {
        {"ToolProjectNew", "Create a new project", &TFormMain::ProjectNewProject},
        {"ToolProjectTORVANew", "Create a new product using TORVA", &TFormMain::ProjectNewProductTORVA},
        {"ToolProjectTORVAEdit", "Edit product using TORVA", &TFormMain::ProjectEditProductTORVA},
        {"ToolProjectPDBNew", "Create a new product using PDB", &TFormMain::ProjectNewProductPDB},
        {"ToolProjectAccPDBNew", "Create a new accessory using PDB", &TFormMain::ProjectNewAccPDB},
        {"ToolProjectExternalNew", "Get an external product", &TFormMain::ProjectNewProductExtSimple},
        {"ToolProjectSpareNew", "Get a spare product", &TFormMain::ProjectNewProductSpare},
        {"ToolProjectAddDocument", "Add a new document to the project", &TFormMain::ProjectAddDocument},
        {"ToolEditDelete", "Delete item", &TFormMain::EditDelete},
    };
    // The running index chooses the picture in toolImage, so changing the order of this table
    // changes which icon each button shows.
    int index = 0;
    for (const Tool& tool : tools) {
        QAction* a = m_toolBar->addAction(toolImage(index++), QString::fromUtf8(tool.hint));
        a->setObjectName(QString::fromLatin1(tool.name));
        a->setToolTip(QString::fromUtf8(tool.hint));
        m_actions.insert(a->objectName(), a);
        connect(a, &QAction::triggered, this, tool.command);
        // The button widget gets the same object name as its action, so it can be found by that
        // name as well.
        if (QWidget* button = m_toolBar->widgetForAction(a))
            button->setObjectName(QString::fromLatin1(tool.name));
    }
}

// --- enabling ---------------------------------------------------------------

bool TFormMain::hasProjects() const
{
    // False while there is no data or the projects are not connected; otherwise true only if the
    // projects table is open and holds at least one record.
    if (!m_data || !m_data->projectsConnected())
        return false;
    db::Dataset& projects = m_data->table(QStringLiteral("TableProjects"));
    return projects.isActive() && !projects.isEmpty();
}

void TFormMain::MenuProjectEnable()
{
    // The kind of the selected tree node decides the two send commands below.
    const bool projects = hasProjects();
    QTreeWidgetItem* node = selectedNode();
    const int kind = NodeKindOf(node);
    for (QAction* a : m_menus.value(QStringLiteral("MenuProject"))->actions()) {
        const QString name = a->objectName();
        if (name == QLatin1String("MenuProjectExit"))
            continue;
        // Without projects only "New project" stays enabled.
        a->setEnabled(name == QLatin1String("MenuProjectNewProject") || projects);
        // The preview of office documents is never active in place, so
        // the project commands stay on offer beside it.
        a->setVisible(tagOf(a) != -1);
    }
    // Runs after the loop, so the loop's visibility setting for the New product submenu is always
    // overridden here.
    m_actions.value(QStringLiteral("MenuProjectNewProduct"))->setVisible(false);
    // Enabled for project, product and accessory nodes only; with projects loaded and an accessory
    // selected, for example, "Send as e-mail" is enabled.
    m_actions.value(QStringLiteral("MenuProjectSendAsEmail"))
        ->setEnabled(projects && (kind == NodeKindProject || kind == NodeKindProduct || kind == NodeKindAccessory));
    // Needs a project node and at least one purchase order in the table; m_data is tested first so
    // the table is never looked up without data.
    m_actions.value(QStringLiteral("MenuProjectSendPurchaseOrder"))
        ->setEnabled(projects && kind == NodeKindProject && m_data &&
                     !m_data->table(QStringLiteral("TablePurchOrders")).isEmpty());
}

bool TFormMain::treeIsActiveControl() const
{
    // With no focused widget the tree counts as active; otherwise the tree itself or any of its
    // child widgets must have the focus.
    QWidget* focus = QApplication::focusWidget();
    return !focus || focus == m_treeProject || m_treeProject->isAncestorOf(focus);
}

bool TFormMain::clipboardHasTransferFiles()
{
    // One transfer file among the clipboard's files is enough; an empty file list gives false.
    for (const QString& file : GetClipboardFiles()) {
        if (isTransferFile(file))
            return true;
    }
    return false;
}

void TFormMain::MenuEditEnable()
{
    auto set = [this](const char* name, bool enabled) {
        m_actions.value(QString::fromLatin1(name))->setEnabled(enabled);
    };
    QAction* copyText = m_actions.value(QStringLiteral("MenuEditCopyText"));
    // Tree branch: the commands act on the selected node, and undo and select all do not apply
    // there.
    if (treeIsActiveControl()) {
        QTreeWidgetItem* node = selectedNode();
        const int kind = NodeKindOf(node);
        bool canCopy =
            kind == NodeKindProject || kind == NodeKindProduct || kind == NodeKindProjDoc || kind == NodeKindAccessory;
        // A product document can be copied only when the External field of the product documents
        // table's current record is true, and the table must be open and not empty.
        if (kind == NodeKindProdDoc && m_data) {
            db::Dataset& docs = m_data->table(QStringLiteral("TableProdDocuments"));
            canCopy = docs.isActive() && !docs.isEmpty() && docs.fieldByName(QStringLiteral("External")).asBoolean();
        }
        // An empty tree disables copy, cut and delete whatever the node kind, and hides nothing
        // but disables Copy text.
        const bool empty = m_treeProject->topLevelItemCount() == 0;
        set("MenuEditUndo", false);
        set("MenuEditCopy", canCopy && !empty);
        set("MenuEditCut", canCopy && !empty);
        set("MenuEditDelete", canCopy && !empty);
        // Copy text is shown only while the tree is active and is hidden again for other controls.
        copyText->setVisible(true);
        copyText->setEnabled(!empty);
        set("MenuEditPaste", clipboardHasTransferFiles());
        set("MenuEditSelectAll", false);
        return;
    }
    // Other controls: each command follows the focused editor's own state.
    const EditTarget target = editTargetOf(QApplication::focusWidget());
    set("MenuEditUndo", canUndo(target));
    // Copy and cut need both some text and a selection: in a line edit holding "abc" with "b"
    // selected, both are enabled, and so is Select all.
    const bool copy = hasText(target) && hasSelection(target);
    set("MenuEditCopy", copy);
    set("MenuEditCut", copy);
    copyText->setEnabled(false);
    // Paste here needs plain text on the clipboard; the transfer files checked in the tree branch
    // play no part.
    copyText->setVisible(false);
    set("MenuEditPaste", QApplication::clipboard()->mimeData() && QApplication::clipboard()->mimeData()->hasText());
    set("MenuEditDelete", true);
    set("MenuEditSelectAll", hasText(target));
}

void TFormMain::PopupTreePopup()
{
    // Item numbers are shown for product nodes only, matching the check in
    // ProjectDisplayItemNumbers.
    m_actions.value(QStringLiteral("PopupTreeDisplayItems"))->setEnabled(NodeKindOf(selectedNode()) == NodeKindProduct);
    // "Send" follows the menu's rule.
    MenuProjectEnable();
    m_actions.value(QStringLiteral("PopupTreeDisplayItemsSend"))
        ->setEnabled(m_actions.value(QStringLiteral("MenuProjectSendAsEmail"))->isEnabled());
}

// --- edit commands ----------------------------------------------------------

void TFormMain::sendEditRequest(EditRequest request)
{
    // Sends the request to the first editor that is set, in the order line, text, plain; when none
    // is set, void() makes the branch do nothing.
    const EditTarget t = editTargetOf(QApplication::focusWidget());
    switch (request) {
    case EditRequest::Undo:
        t.line ? t.line->undo() : t.text ? t.text->undo() : t.plain ? t.plain->undo() : void();
        break;
    case EditRequest::Cut: t.line ? t.line->cut() : t.text ? t.text->cut() : t.plain ? t.plain->cut() : void(); break;
    case EditRequest::Copy:
        t.line ? t.line->copy() : t.text ? t.text->copy() : t.plain ? t.plain->copy() : void();
        break;
    case EditRequest::Paste:
        t.line ? t.line->paste() : t.text ? t.text->paste() : t.plain ? t.plain->paste() : void();
        break;
    case EditRequest::SelectAll:
        t.line ? t.line->selectAll() : t.text ? t.text->selectAll() : t.plain ? t.plain->selectAll() : void();
        break;
    }
}

void TFormMain::EditUndo()
{
    // In the tree there is nothing to undo, so the command does nothing there.
    if (!treeIsActiveControl())
        sendEditRequest(EditRequest::Undo);
}

void TFormMain::EditCopyText()
{
    QTreeWidgetItem* node = selectedNode();
    // Works only while the tree is active and the selected node's first column has text; otherwise
    // the clipboard is left unchanged.
    if (!treeIsActiveControl() || !node || node->text(0).isEmpty())
        return;
    QApplication::clipboard()->setText(node->text(0));
}

void TFormMain::EditDelete()
{
    // In the tree, Delete removes the selected item.
    if (treeIsActiveControl()) {
        DeleteSelectedItem();
        return;
    }
    if (QWidget* focus = QApplication::focusWidget()) {
        // Outside the tree, a Delete key press and release are sent to the focused control, so
        // choosing the menu entry acts as if the key had been pressed there.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(focus, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(focus, &release);
    }
}

void TFormMain::EditSelAll()
{
    // Select all has no meaning in the tree and is ignored there.
    if (!treeIsActiveControl())
        sendEditRequest(EditRequest::SelectAll);
}

// --- item commands ----------------------------------------------------------

void TFormMain::commandComesLater(const QString& what)
{
    // Said in the status bar rather than in a box: the user asked for
    // something that this build does not do yet, and nothing was changed.
    m_statusBar->showMessage(QStringLiteral("%1 is not available in this version.").arg(what), 5000);
}

// The four wrappers below differ only in the spare flag passed to the shared product or accessory
// routine.
void TFormMain::ProjectNewAccExtSimple()
{
    ProjectCreateExtSpareAccessory(false);
}
void TFormMain::ProjectNewAccSpare()
{
    ProjectCreateExtSpareAccessory(true);
}
void TFormMain::ProjectNewProductExtSimple()
{
    ProjectCreateExtSpareProduct(false);
}
void TFormMain::ProjectNewProductSpare()
{
    ProjectCreateExtSpareProduct(true);
}

void TFormMain::ProjectCreateExtSpareProduct(bool spare)
{
    // The product group is derived from the selected node; without it, without data or without the
    // project tree nothing happens.
    QTreeWidgetItem* group = ProductGroupOf(selectedNode());
    if (!m_data || !group || !m_projectTree)
        return;
    // An empty result from the catalogue picker means nothing was chosen, so no product is added.
    if (PickCatalogueItem(*m_data, spare, false, this).isEmpty())
        return;
    // The new node is built under the group from the products table; a null result ends the
    // command without changing the selection.
    QTreeWidgetItem* node = m_projectTree->DBGetProduct(group, m_data->table(QStringLiteral("TableProducts")));
    if (!node)
        return;
    // Expands the group, scrolls to the new node and selects it, in that order, so the user sees
    // what was added.
    group->setExpanded(true);
    m_treeProject->scrollToItem(node);
    m_treeProject->setCurrentItem(node);
}

void TFormMain::ProjectCreateExtSpareAccessory(bool spare)
{
    // Mirrors ProjectCreateExtSpareProduct, but with the accessory group of the selected node and
    // the accessories table.
    QTreeWidgetItem* selected = selectedNode();
    QTreeWidgetItem* group = AccessoryGroupOf(selected);
    if (!m_data || !group || !m_projectTree)
        return;
    // The accessory goes to the product the selected node belongs to.
    SyncProductRecord(ProductNodeOf(selected));
    // The picker is called with true for the accessory case; an empty result means nothing was
    // chosen.
    if (PickCatalogueItem(*m_data, spare, true, this).isEmpty())
        return;
    QTreeWidgetItem* node = m_projectTree->DBGetAccessory(group, m_data->table(QStringLiteral("TableAccessories")));
    if (!node)
        return;
    group->setExpanded(true);
    m_treeProject->scrollToItem(node);
    m_treeProject->setCurrentItem(node);
}
// The two order commands share createOrders, with false for customer orders and true for purchase
// orders.
void TFormMain::ProjectCustomerOrder()
{
    createOrders(false);
}
void TFormMain::ProjectPurchaseOrder()
{
    createOrders(true);
}
void TFormMain::ProjectDisplayItemNumbers()
{
    // The product's part list followed by those of all its accessories.
    QTreeWidgetItem* node = selectedNode();
    // Only a selected product node is accepted, the same rule PopupTreePopup uses to enable the
    // entry.
    if (!m_data || NodeKindOf(node) != NodeKindProduct)
        return;
    // The product's record is synchronised with the node before the dialog reads the data.
    SyncProductRecord(node);
    ShowItemInfo(TDlgPartInfo::ProductWithAccessories);
}

void TFormMain::ShowItemInfo(int kind)
{
    if (!m_data)
        return;
    // The dialog lives on the stack; the runner below captures it by reference, which holds only
    // while ExecDialog keeps it open.
    TDlgPartInfo dialog(*m_data, this);
    dialog.SelectData(TDlgPartInfo::Kind(kind));
    // In design mode the given report path is opened for design; otherwise it is printed with the
    // item list the dialog currently holds.
    dialog.setReportRunner([this, &dialog](const QString& path, bool design) {
        if (design) {
            DesignPrintout(path);
            return;
        }
        PrintItemList(path, dialog.itemList());
    });
    // The dialog's texts are translated before it is shown.
    TranslateForm(dialog);
    ExecDialog(dialog);
}

} // namespace kiro
