/*
 * Builds the "Printout - Documents" dialog as two tabbed lists: one row per printout kind and one
 * per compiled document, each with a Print tick that a click on its cell or the All/None buttons
 * of the visible tab toggles. Rows are added in the order of the lists given to the constructor
 * and are not sorted, so row i stands for m_printouts[i] or m_documents[i], which FormCloseQuery
 * relies on to turn ticks back into data. On OK the controller splits the ticked documents into
 * files, DOV files and missing ones, and the user confirms when any are missing. Only then are the
 * ticked printout kinds added, the result stored in m_choice and the dialog accepted.
 */
#include "output/widgets/PrintDocs.h"

#include "core/Messages.h"
#include "tree/TreeImages.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kiro::output {

namespace {

QString s(const char* text) { return QString::fromUtf8(text); }

bool ticked(const QTreeWidgetItem* item, int column) { return item->checkState(column) == Qt::Checked; }

void setTick(QTreeWidgetItem* item, int column, bool on) { item->setCheckState(column, on ? Qt::Checked : Qt::Unchecked); }

// Creates a flat, single-selection list whose Print column is toggled by the click handler below
// rather than by Qt's own check box handling.
QTreeWidget* makeList(QWidget* parent, const char* name, const QStringList& titles, int printColumn)
{
    auto* list = new QTreeWidget(parent);
    list->setObjectName(s(name));
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHeaderLabels(titles);
    list->setIconSize(QSize(TreeImage::Size, TreeImage::Size));
    // A click anywhere in the Print cell toggles it; the tick is not a
    // check box of its own, so one click never toggles twice.
    QObject::connect(list, &QTreeWidget::itemClicked, list, [printColumn](QTreeWidgetItem* item, int column) {
        if (column == printColumn)
            setTick(item, printColumn, !ticked(item, printColumn));
    });
    return list;
}

QTreeWidgetItem* makeRow(QTreeWidget* list, const QStringList& cells, int printColumn, bool print, int image)
{
    auto* item = new QTreeWidgetItem(list, cells);
    // Without Qt::ItemIsUserCheckable Qt does not toggle the tick itself, so the itemClicked
    // handler in makeList is the only thing that flips it.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    setTick(item, printColumn, print);
    // The icon always goes in the first column, whichever column holds the tick.
    item->setIcon(0, TreeNodeIcon(image));
    return item;
}

} // namespace

TDlgPrintDocs::TDlgPrintDocs(PrintoutController& controller, const QList<QPair<int, QString>>& printouts,
                             const QList<CompiledDocument>& documents, QWidget* parent)
    : QDialog(parent)
    , m_controller(controller)
    , m_printouts(printouts)
    , m_documents(documents)
{
    setObjectName(s("DlgPrintDocs"));
    setWindowTitle(s("Printout - Documents"));
    auto* layout = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(s("DlgPrintDocsPages"));
    layout->addWidget(m_pages);

    auto* printoutPage = new QWidget(m_pages);
    printoutPage->setObjectName(s("DlgPrintDocsTabPrintouts"));
    auto* pl = new QVBoxLayout(printoutPage);
    m_printoutList = makeList(printoutPage, "DlgPrintDocsGridPrintouts", {s("Type"), s("Print")}, kPrintoutPrintColumn);
    pl->addWidget(m_printoutList);
    // Every printout starts ticked; the kind stays only in m_printouts, matched to its row by
    // index.
    for (const auto& [kind, caption] : printouts)
        makeRow(m_printoutList, {QString(caption).remove(u'&'), QString()}, kPrintoutPrintColumn, true,
                TreeImage::Document);
    m_pages->addTab(printoutPage, s("&Printouts"));

    auto* documentPage = new QWidget(m_pages);
    documentPage->setObjectName(s("DlgPrintDocsTabDocuments"));
    auto* dl = new QVBoxLayout(documentPage);
    m_documentList = makeList(documentPage, "DlgPrintDocsGridDocuments",
                              {s("Name"), s("Tag/rev"), s("Description"), s("Path"), s("Ver (project)"), s("Ver (DOV)"),
                               s("Print"), s("External")},
                              kDocumentPrintColumn);
    // The External column keeps the flag as the text "1" or "0" in each row but is never shown.
    m_documentList->setColumnHidden(7, true);
    dl->addWidget(m_documentList);
    for (const CompiledDocument& d : documents) {
        QTreeWidgetItem* item =
            makeRow(m_documentList,
                    {d.name, d.tagRev, d.description, d.path, d.versionProject, d.versionDov, QString(),
                     d.external ? s("1") : s("0")},
                    kDocumentPrintColumn, d.print, d.image);
        // Both version columns turn red together so a project/DOV version mismatch stands out on
        // the row.
        if (d.versionsDiffer())
            for (int column : {4, 5})
                item->setForeground(column, QColor(Qt::red));
    }
    m_pages->addTab(documentPage, s("&Documents"));

    // Every column in view without scrolling: long names and paths are cut
    // with an ellipsis and shown whole in their tooltip.
    for (int i = 0; i < m_documentList->topLevelItemCount(); ++i)
        for (int c : {0, 2, 3})
            m_documentList->topLevelItem(i)->setToolTip(c, m_documentList->topLevelItem(i)->text(c));
    m_printoutList->resizeColumnToContents(0);
    // Seven widths for columns 0 to 6; column 7 is hidden and needs none.
    const int widths[] = {185, 60, 200, 215, 90, 120, 45};
    for (int c = 0; c < 7; ++c)
        m_documentList->setColumnWidth(c, widths[c]);
    for (QTreeWidget* list : {m_printoutList, m_documentList}) {
        // The first column is at least 55 wide, even when the printout captions fit in less.
        list->setColumnWidth(0, std::max(55, list->columnWidth(0)));
        // A current row is set only when the list has rows, so an empty list stays without one.
        if (list->topLevelItemCount())
            list->setCurrentItem(list->topLevelItem(0));
    }

    auto* buttons = new QHBoxLayout;
    auto* all = new QPushButton(s("&All"), this);
    all->setObjectName(s("DlgPrintDocsBtnAll"));
    auto* none = new QPushButton(s("&None"), this);
    none->setObjectName(s("DlgPrintDocsBtnNone"));
    connect(all, &QPushButton::clicked, this, [this] { tickAll(true); });
    connect(none, &QPushButton::clicked, this, [this] { tickAll(false); });
    buttons->addWidget(all);
    buttons->addWidget(none);
    buttons->addStretch();
    auto* box = new QDialogButtonBox(this);
    box->addButton(QDialogButtonBox::Ok)->setObjectName(s("BtnOK"));
    box->addButton(QDialogButtonBox::Cancel)->setObjectName(s("BtnCancel"));
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    buttons->addWidget(box);
    layout->addLayout(buttons);
    resize(980, 440);
}

void TDlgPrintDocs::tickAll(bool on)
{
    // The active list only.
    const bool printouts = m_pages->currentIndex() == 0;
    // Tab index 0 is the printouts page because it was added first.
    QTreeWidget* list = printouts ? m_printoutList : m_documentList;
    const int column = printouts ? kPrintoutPrintColumn : kDocumentPrintColumn;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        setTick(list->topLevelItem(i), column, on);
}

bool TDlgPrintDocs::FormCloseQuery()
{
    QList<CompiledDocument> chosen;
    // Both bounds keep the row index inside m_documents even if the counts differ.
    for (int i = 0; i < m_documentList->topLevelItemCount() && i < m_documents.size(); ++i)
        if (ticked(m_documentList->topLevelItem(i), kDocumentPrintColumn))
            chosen << m_documents.at(i);
    CompiledChoice choice;
    QStringList missing;
    // The controller fills choice.files, choice.dovFiles and the names it cannot find from the
    // ticked documents.
    m_controller.SplitCompiledDocuments(chosen, choice.files, choice.dovFiles, missing);
    // With missing documents the user is asked via message "34", the names between line breaks;
    // any answer but Yes keeps the dialog open and m_choice unchanged.
    if (!missing.isEmpty()
        && MsgYesNo(QStringLiteral("34"), {QStringLiteral("\r\n") + missing.join(QStringLiteral(", ")) + QStringLiteral("\r\n")})
               != MsgCodeYes)
        return false;
    for (int i = 0; i < m_printoutList->topLevelItemCount() && i < m_printouts.size(); ++i)
        if (ticked(m_printoutList->topLevelItem(i), kPrintoutPrintColumn))
            choice.kinds << m_printouts.at(i).first;
    // m_choice is replaced only after the check passed, so a refused close leaves the earlier
    // choice in place.
    m_choice = choice;
    return true;
}

void TDlgPrintDocs::accept()
{
    // OK closes only when FormCloseQuery agrees; otherwise the dialog stays open with its ticks.
    if (FormCloseQuery())
        QDialog::accept();
}

} // namespace kiro::output
