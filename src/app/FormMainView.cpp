// The detail tabs of the main window: which tabs a selected node shows, how
// the data module's tables follow the selection, the guards on leaving a
// node or a tab with pending edits, the document viewers and the overview.

#include "app/FormMain.h"

#include "app/ui/InputText.h"
#include "controls/FieldLink.h"
#include "controls/ThmDBGrid.h"
#include "core/AppContext.h"
#include "core/Messages.h"
#include "data/FormData.h"
#include "data/TechDataRules.h"
#include "data/Formula.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "platform/OfficePreview.h"
#include "platform/Shell.h"
#include "tree/NodeInfo.h"
#include "tree/ProjectTree.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"
#include "tree/pages/DetailedPricePage.h"
#include "tree/pages/QuotationPage.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kiro {

namespace {

// Office documents are previewed; the first four are the formats the
// program has always embedded, the rest are what Linux users keep.
bool isOfficeExtension(const QString& ext)
{
    // Entries are upper case with the leading dot, the form upperExtension returns, so
    // "report.docx" gives ".DOCX" and matches here.
    static const QStringList list = {QStringLiteral(".XLS"),  QStringLiteral(".DOC"),  QStringLiteral(".PPT"),
                                     QStringLiteral(".PUB"),  QStringLiteral(".XLSX"), QStringLiteral(".DOCX"),
                                     QStringLiteral(".PPTX"), QStringLiteral(".ODT"),  QStringLiteral(".ODS"),
                                     QStringLiteral(".ODP"),  QStringLiteral(".RTF")};
    // QStringList::contains compares case-sensitively by default, so a caller that has not
    // upper-cased the extension finds no match and ends at the nothing viewer.
    return list.contains(ext);
}

// Being listed only sends the file to the picture branch of ViewDoc; that branch still reads it
// with QImageReader and shows the nothing viewer when no image comes back.
bool isPictureExtension(const QString& ext)
{
    // Metafiles have no reader here; they fall through to the picture tab
    // only when an image plug-in can read them.
    static const QStringList list = {QStringLiteral(".BMP"),  QStringLiteral(".ICO"), QStringLiteral(".WMF"),
                                     QStringLiteral(".EMF"),  QStringLiteral(".PNG"), QStringLiteral(".JPG"),
                                     QStringLiteral(".JPEG"), QStringLiteral(".GIF"), QStringLiteral(".SVG")};
    return list.contains(ext);
}

QString upperExtension(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    // suffix() is the text after the last dot, so "plan.v2.pdf" gives ".PDF"; a file without a
    // suffix gives an empty string, which no list or comparison in ViewDoc matches.
    return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix.toUpper();
}

bool hasRows(TFormData& data, const char* table)
{
    db::Dataset& t = data.table(QString::fromLatin1(table));
    // An inactive table counts as having no rows, so the order tabs and the list grids stay hidden
    // when the table is closed.
    return t.isActive() && !t.isEmpty();
}

} // namespace

// --- tab row ----------------------------------------------------------------

void TFormMain::showTab(const QString& name)
{
    // m_tabs is keyed by the sheet's object name; an unknown name finds no sheet and nothing
    // changes.
    QWidget* sheet = m_tabs.value(name);
    if (!sheet)
        return;
    const int index = m_pageDetails->indexOf(sheet);
    // Only makes the tab visible; which page is open is left to activateTab or restoreActiveOr.
    m_pageDetails->setTabVisible(index, true);
}

void TFormMain::setTabShown(const QString& name, bool shown)
{
    // Same look-up as showTab, but it can also hide; used where a tab must go when its data are
    // absent.
    if (QWidget* sheet = m_tabs.value(name))
        m_pageDetails->setTabVisible(m_pageDetails->indexOf(sheet), shown);
}

bool TFormMain::tabShown(const QString& name) const
{
    QWidget* sheet = m_tabs.value(name);
    // An unknown name and a hidden tab both answer false, which is what activateTab and
    // restoreActiveOr rely on.
    return sheet && m_pageDetails->isTabVisible(m_pageDetails->indexOf(sheet));
}

void TFormMain::activateTab(const QString& name)
{
    // Only a tab the node shows can be the open page: a hidden one would
    // show its sheet (another item's configurator, say) under no tab.
    if (QWidget* sheet = m_tabs.value(name); sheet && tabShown(name))
        m_pageDetails->setCurrentWidget(sheet);
}

QString TFormMain::activeTabName() const
{
    QWidget* current = m_pageDetails->currentWidget();
    // A current widget whose tab is hidden gives an empty name, so TreeProjectChange never
    // remembers a page the user could not see.
    if (!current || !m_pageDetails->isTabVisible(m_pageDetails->currentIndex()))
        return {};
    return current->objectName();
}

// m_activeBeforeView is taken in TreeProjectChange before the view runs. On TabCurve, moving to
// another product keeps the row, TabCurve is still shown and stays open; moving to an accessory
// hides all tabs, ViewAccessory never shows TabCurve, and the fallback TabPDB opens.
void TFormMain::restoreActiveOr(const QString& fallback)
{
    // Hiding a tab lets the tab row pick a neighbour; the page the user had
    // open wins when it is still there, else the node's first page.
    activateTab(tabShown(m_activeBeforeView) ? m_activeBeforeView : fallback);
}

void TFormMain::HideAllTabs()
{
    // Hiding tabs moves the current page; that is no switch the user asked
    // for, so the guards stay out of it.
    const bool reverting = m_revertingPage;
    // The old value is put back rather than false, so a call from inside TreeProjectChange, which
    // has already set the flag, leaves it set for the rest of the view.
    m_revertingPage = true;
    for (int i = 0; i < m_pageDetails->count(); ++i)
        m_pageDetails->setTabVisible(i, false);
    m_revertingPage = reverting;
    // With m_viewKind at 0 the whole detail area is hidden as well; TreeProjectChange makes it
    // visible again before running a view.
    if (m_viewKind == 0)
        m_pageDetails->setVisible(false);
}

void TFormMain::HideDetailPages()
{
    // Unlike HideAllTabs, this keeps each tab's visibility and m_viewKind, so the row is as before
    // once the area is shown again.
    m_pageDetails->setVisible(false);
}

// --- selection --------------------------------------------------------------

QTreeWidgetItem* TFormMain::selectedNode() const
{
    return m_treeProject ? m_treeProject->currentItem() : nullptr;
}

void TFormMain::TreeProjectChange(QTreeWidgetItem* node)
{
    // A node without node info has no record to position and no view, so the tabs are left as they
    // are.
    if (!node || !m_data)
        return;
    TNodeInfo* info = NodeInfoOf(node);
    if (!info)
        return;
    // holdPageViews replays this call for the then current node once the last hold is released;
    // the node passed now is not kept.
    if (m_pageViewsHeld > 0) {
        // Whoever holds the views keeps the tables on the node it selects.
        m_pageViewPending = true;
        return;
    }
    // The project record is positioned first so the product and accessory tables that follow it
    // read that project's rows.
    SyncProjectRecord(RootNodeOf(node));

    const int kind = NodeKindOf(node);
    int newKind = m_viewKind;
    std::function<void()> view;
    // Each node kind picks a view kind number and the view function to run; e.g. a product marked
    // External or Spare gives 3 and ViewProdExt, any other product gives 2 and ViewProduct.
    // Records are synced here, before the view runs, so the pages read the selected item.
    switch (kind) {
    case NodeKindProject:
        newKind = 1;
        view = [this, node] { ViewProject(node); };
        break;
    case NodeKindProduct: {
        auto* prod = static_cast<TProdInfo*>(info);
        SyncProductRecord(node);
        if (prod->External || prod->Spare) {
            newKind = 3;
            view = [this] { ViewProdExt(); };
        } else {
            newKind = 2;
            view = [this] { ViewProduct(); };
        }
        break;
    }
    case NodeKindProjDoc:
        newKind = 11;
        SyncDocumentRecord(node);
        view = [this, node] { ViewDoc(node->text(0)); };
        break;
    case NodeKindAccessory: {
        auto* acc = static_cast<TAccInfo*>(info);
        // Master before detail: the product record is positioned before the accessory is looked up
        // among its rows.
        SyncProductRecord(ProductNodeOf(node));
        SyncAccessoryRecord(node);
        if (acc->External || acc->Spare) {
            newKind = 6;
            view = [this] { ViewAccExt(); };
        } else {
            newKind = 5;
            view = [this] { ViewAccessory(); };
        }
        break;
    }
    case NodeKindProdDoc:
        newKind = 12;
        SyncProductRecord(ProductNodeOf(node));
        SyncProdDocRecord(node);
        view = [this, node] { ViewDOV(node->text(0)); };
        break;
    case NodeKindProductGroup:
        newKind = 7;
        view = [this] { ViewProductList(); };
        break;
    case NodeKindDocGroup:
        newKind = 9;
        view = [this] { ViewProjDocList(); };
        break;
    case NodeKindAccGroup:
        newKind = 8;
        SyncProductRecord(ProductNodeOf(node));
        view = [this] { ViewAccessoryList(); };
        break;
    case NodeKindProdDocGroup:
        newKind = 10;
        SyncProductRecord(ProductNodeOf(node));
        view = [this] { ViewProdDocList(); };
        break;
    // Other kinds hide every tab and return without changing m_viewKind or m_lastPage.
    default: HideAllTabs(); return;
    }

    // Moving between nodes of one kind keeps the tab row and the active tab;
    // documents and document lists always start afresh.
    m_activeBeforeView = activeTabName();
    // Documents open a viewer tab that depends on the file type; without the reset a PDF followed
    // by a picture, both kind 11, would leave the PDF tab showing beside the picture tab.
    const bool alwaysReset = kind == NodeKindProjDoc || kind == NodeKindProdDoc || kind == NodeKindProdDocGroup;
    if (alwaysReset || newKind != m_viewKind)
        HideAllTabs();
    m_pageDetails->setVisible(true);
    const bool reverting = m_revertingPage;
    // The view shows and activates tabs while it builds the row; with the flag set these moves are
    // not taken for a page switch the user asked for.
    m_revertingPage = true;
    view();
    m_revertingPage = reverting;
    m_viewKind = newKind;
    // Recorded after the view so it names the page the view left open, not the one open before it.
    m_lastPage = m_pageDetails->currentWidget();
}

void TFormMain::holdPageViews(bool hold)
{
    if (hold) {
        ++m_pageViewsHeld;
        return;
    }
    // A release without a hold is ignored. With two holds and one selection change in between, the
    // first release only brings the count to 1; the second brings it to 0 and, with a view
    // pending, runs TreeProjectChange once for the current selection.
    if (m_pageViewsHeld == 0 || --m_pageViewsHeld > 0 || !m_pageViewPending)
        return;
    m_pageViewPending = false;
    TreeProjectChange(selectedNode());
}

bool TFormMain::TreeProjectChanging(QTreeWidgetItem* to)
{
    Q_UNUSED(to);
    // Set by InsertDocumentAt while it deletes a replaced project node; that deletion may move the
    // selection and must not ask about pending edits.
    if (m_suspendChangeCheck)
        return true;
    // A refusal keeps the old node selected; the PDB tab is reset only once leaving is accepted.
    if (!SettlePendingChanges())
        return false;
    ResetPDBTab();
    return true;
}

bool TFormMain::SettlePendingChanges()
{
    // Each check must agree: a Cancel at the configurator keeps the node even
    // though the technical data have nothing pending.
    if (tabShown(QStringLiteral("TabPDB")) && !TabPDBCheckUpdate())
        return false;
    // Only shown tabs are asked, PDB first and technical data second; a Cancel at either stops
    // before any table is posted.
    if (tabShown(QStringLiteral("TabTechProd")) && !TabTechDataCheckUpdate())
        return false;
    return PostPendingEdits();
}

bool TFormMain::PostPendingEdits()
{
    if (!m_data)
        return true;
    // Only tables in Edit or Insert are handed over; browsing and closed tables are skipped.
    for (const QString& name : m_data->tableNames()) {
        db::Dataset* table = m_data->findTable(name);
        if (!table || !table->isActive() ||
            (table->state() != db::DatasetState::Edit && table->state() != db::DatasetState::Insert))
            continue;
        // The same step as leaving the record: the controls hand over their
        // values, a changed record is posted and an untouched one cancelled.
        try {
            // A false result stops at once, so tables later in the list are left in their edit
            // state for the next try.
            if (!table->checkBrowseMode())
                return false;
        } catch (const std::exception& e) {
            // Said once: leaving the control in the same click may have told it.
            if (!FieldLink::refusalJustTold())
                showDataError(e);
            // Any exception, told or not, refuses the switch, the same as a false result.
            return false;
        }
    }
    return true;
}

void TFormMain::PositionTablesOnSelection()
{
    QTreeWidgetItem* node = selectedNode();
    if (!node || !m_data || !m_data->projectsConnected())
        return;
    // Parents first: a detail table follows its master to that record's rows.
    QList<QPair<const char*, QTreeWidgetItem*>> chain{{"TableProjects", RootNodeOf(node)}};
    switch (NodeKindOf(node)) {
    case NodeKindProduct:
    case NodeKindAccGroup:
    case NodeKindProdDocGroup: chain.append({"TableProducts", ProductNodeOf(node)}); break;
    case NodeKindAccessory:
        chain.append({"TableProducts", ProductNodeOf(node)});
        chain.append({"TableAccessories", node});
        break;
    case NodeKindProdDoc:
        chain.append({"TableProducts", ProductNodeOf(node)});
        chain.append({"TableProdDocuments", node});
        break;
    case NodeKindProjDoc: chain.append({"TableDocuments", node}); break;
    default: break;
    }
    for (const auto& [name, owner] : chain) {
        auto* info = NodeInfoAs<TItemInfo>(owner);
        db::Dataset* table = m_data->findTable(QString::fromLatin1(name));
        if (!info || !table || !table->isActive())
            continue;
        // A record being written belongs to whoever writes it.
        if (table->state() != db::DatasetState::Browse)
            return;
        // Already on the record: skipping the locate avoids moving the cursor and reloading detail
        // rows for nothing.
        if (!table->isEmpty() && table->fieldByName(QStringLiteral("ID")).asString() == info->ID)
            continue;
        runGuarded([&] { table->locate(QStringLiteral("ID"), info->ID); });
    }
}

bool TFormMain::PageDetailsChanging(QWidget* leaving)
{
    if (!leaving)
        return true;
    // Unlike SettlePendingChanges, only the page being left is asked for its own check, then every
    // table is posted.
    if (leaving->objectName() == QLatin1String("TabPDB") && !TabPDBCheckUpdate())
        return false;
    if (leaving->objectName() == QLatin1String("TabTechProd") && !TabTechDataCheckUpdate())
        return false;
    return PostPendingEdits();
}

void TFormMain::PageDetailsChange()
{
    const QString page = activeTabName();
    // An empty name, from a hidden current page, matches no branch and nothing is filled.
    if (page == QLatin1String("TabOverview"))
        FillOverview();
    else if (page == QLatin1String("TabDetailedPrice") && m_detailedPricePage)
        m_detailedPricePage->UpdatePriceRowPanels();
    else if (page == QLatin1String("TabPDB") && NodeInfoOf(selectedNode()))
        InitPDBTab(NodeKindOf(selectedNode()) == NodeKindAccessory);
    // The curve page, the configurator and the detailed price page fill
    // themselves from the positioned tables when they are built.
}

void TFormMain::SyncProjectRecord(QTreeWidgetItem* node)
{
    auto* info = node ? dynamic_cast<TProjInfo*>(NodeInfoOf(node)) : nullptr;
    if (!info || !m_data)
        return;
    db::Dataset& projects = m_data->table(QStringLiteral("TableProjects"));
    // refresh() runs only when locate found the record, re-reading it from the database; when no
    // record has the ID the table stays where it was.
    if (projects.isActive() && projects.locate(QStringLiteral("ID"), info->ID))
        projects.refresh();
}

void TFormMain::SyncProductRecord(QTreeWidgetItem* node)
{
    auto* info = node ? dynamic_cast<TProdInfo*>(NodeInfoOf(node)) : nullptr;
    if (!info || !m_data)
        return;
    db::Dataset& products = m_data->table(QStringLiteral("TableProducts"));
    if (products.isActive() && products.locate(QStringLiteral("ID"), info->ID))
        products.refresh();
}

void TFormMain::SyncAccessoryRecord(QTreeWidgetItem* node)
{
    auto* info = node ? dynamic_cast<TAccInfo*>(NodeInfoOf(node)) : nullptr;
    if (!info || !m_data)
        return;
    db::Dataset& accessories = m_data->table(QStringLiteral("TableAccessories"));
    if (accessories.isActive() && accessories.locate(QStringLiteral("ID"), info->ID))
        accessories.refresh();
}

void TFormMain::SyncDocumentRecord(QTreeWidgetItem* node)
{
    auto* info = node ? dynamic_cast<TDocInfo*>(NodeInfoOf(node)) : nullptr;
    if (!info || !m_data)
        return;
    db::Dataset& documents = m_data->table(QStringLiteral("TableDocuments"));
    // Project documents are only located, with no refresh, unlike the other sync methods.
    if (documents.isActive())
        documents.locate(QStringLiteral("ID"), info->ID);
}

void TFormMain::SyncProdDocRecord(QTreeWidgetItem* node)
{
    auto* info = node ? dynamic_cast<TProdDocInfo*>(NodeInfoOf(node)) : nullptr;
    if (!info || !m_data)
        return;
    db::Dataset& documents = m_data->table(QStringLiteral("TableProdDocuments"));
    if (documents.isActive() && documents.locate(QStringLiteral("ID"), info->ID))
        documents.refresh();
}

// --- view functions ---------------------------------------------------------

void TFormMain::ViewProject(QTreeWidgetItem* node)
{
    Q_UNUSED(node);
    showTab(QStringLiteral("TabQuotation"));
    if (m_quotationPage)
        m_quotationPage->UpdateProductsPanel();
    // The overview tab is shown after the quotation tab, so restoreActiveOr below can fall back to
    // TabQuotation.
    showTab(QStringLiteral("TabOverview"));
    // Moving from one project to another keeps the tab row, so the order
    // tabs must also go when the new project has no orders.
    setTabShown(QStringLiteral("TabCustomerOrder"), hasRows(*m_data, "TableCustOrders"));
    setTabShown(QStringLiteral("TabPurchaseOrder"), hasRows(*m_data, "TablePurchOrders"));
    showTab(QStringLiteral("TabProjectInformation"));
    db::Dataset& projects = m_data->table(QStringLiteral("TableProjects"));
    if (projects.isActive())
        projects.refresh();
    // The overview is filled here as well as in PageDetailsChange, since restoring the same page
    // may bring no page change that would fill it.
    restoreActiveOr(QStringLiteral("TabQuotation"));
    if (activeTabName() == QLatin1String("TabOverview"))
        FillOverview();
    SelectActiveTab();
}

void TFormMain::ViewProductList()
{
    // Items are reordered before the grid is shown so the list appears in the stored order.
    m_data->ReorderItems(m_data->table(QStringLiteral("TableProducts")));
    showTab(QStringLiteral("TabProdList"));
    // With no products the grid is hidden and the tab stays with only its other widgets.
    if (QWidget* grid =
            m_tabs.value(QStringLiteral("TabProdList"))->findChild<QWidget*>(QStringLiteral("TabProdListGrid")))
        grid->setVisible(hasRows(*m_data, "TableProducts"));
    activateTab(QStringLiteral("TabProdList"));
    SelectActiveTab();
}

void TFormMain::ViewAccessoryList()
{
    m_data->ReorderItems(m_data->table(QStringLiteral("TableAccessories")));
    showTab(QStringLiteral("TabAccList"));
    if (QWidget* grid =
            m_tabs.value(QStringLiteral("TabAccList"))->findChild<QWidget*>(QStringLiteral("TabAccListGrid")))
        grid->setVisible(hasRows(*m_data, "TableAccessories"));
    activateTab(QStringLiteral("TabAccList"));
    SelectActiveTab();
}

void TFormMain::ViewProjDocList()
{
    showTab(QStringLiteral("TabProjDocs"));
    if (QWidget* grid =
            m_tabs.value(QStringLiteral("TabProjDocs"))->findChild<QWidget*>(QStringLiteral("TabProjDocsGrid")))
        grid->setVisible(hasRows(*m_data, "TableDocuments"));
    activateTab(QStringLiteral("TabProjDocs"));
    SelectActiveTab();
}

void TFormMain::ViewProdDocList()
{
    showTab(QStringLiteral("TabProdDocs"));
    if (QWidget* grid =
            m_tabs.value(QStringLiteral("TabProdDocs"))->findChild<QWidget*>(QStringLiteral("TabProdDocsGrid")))
        grid->setVisible(hasRows(*m_data, "TableProdDocuments"));
    activateTab(QStringLiteral("TabProdDocs"));
    SelectActiveTab();
}

void TFormMain::ViewProduct()
{
    showTab(QStringLiteral("TabPDB"));
    showTab(QStringLiteral("TabTechProd"));
    showTab(QStringLiteral("TabDetailedPrice"));
    if (m_detailedPricePage)
        m_detailedPricePage->UpdatePriceRowPanels();
    showTab(QStringLiteral("TabCurve"));
    // The accessories button on the PDB tab is shown for products and hidden again in
    // ViewAccessory, since the tab is shared.
    if (QWidget* button =
            m_tabs.value(QStringLiteral("TabPDB"))->findChild<QWidget*>(QStringLiteral("TabPDBBtnAccessories")))
        button->setVisible(true);
    restoreActiveOr(QStringLiteral("TabPDB"));
    // The PDB tab is set up only when it ends up as the open page; otherwise PageDetailsChange
    // does it when the user opens it.
    if (activeTabName() == QLatin1String("TabPDB"))
        InitPDBTab(false);
    SelectActiveTab();
}

void TFormMain::ViewProdExt()
{
    // External and spare products get no PDB or curve tab, only technical data and price.
    showTab(QStringLiteral("TabTechProd"));
    showTab(QStringLiteral("TabDetailedPrice"));
    restoreActiveOr(QStringLiteral("TabTechProd"));
    SelectActiveTab();
}

void TFormMain::ViewAccessory()
{
    showTab(QStringLiteral("TabPDB"));
    showTab(QStringLiteral("TabTechAcc"));
    if (QWidget* button =
            m_tabs.value(QStringLiteral("TabPDB"))->findChild<QWidget*>(QStringLiteral("TabPDBBtnAccessories")))
        button->setVisible(false);
    restoreActiveOr(QStringLiteral("TabPDB"));
    if (activeTabName() == QLatin1String("TabPDB"))
        InitPDBTab(true);
    SelectActiveTab();
}

void TFormMain::ViewAccExt()
{
    showTab(QStringLiteral("TabTechAcc"));
    // No restore here: accessories from outside show one tab, which is always the open page.
    activateTab(QStringLiteral("TabTechAcc"));
    SelectActiveTab();
}

void TFormMain::ViewDOV(const QString& name)
{
    // The library's one look-up (the configurator's version check and the
    // printouts use it too); a name the index lacks is shown as a file name.
    const QString file = DovDocumentPath(m_data->table(QStringLiteral("TableDOV")), name);
    // An empty result falls back to the plain name, which ViewDoc then resolves through
    // app().documentFile.
    ViewDoc(file.isEmpty() ? name : file);
}

// --- document viewers -------------------------------------------------------

void TFormMain::showNothingViewer(const QString& path)
{
    // Remembered even though the file cannot be shown, so the Open button and ViewerOLEOpen act on
    // this path.
    m_viewedDocument = path;
    showTab(QStringLiteral("TabViewNothing"));
    activateTab(QStringLiteral("TabViewNothing"));
    m_viewerNothing->setText(QStringLiteral("Could not find/view file: '") + path + QStringLiteral("' !"));
    // A file of a kind without a preview can still be opened where the
    // desktop shows it.
    if (QPushButton* open = m_tabs.value(QStringLiteral("TabViewNothing"))
                                ->findChild<QPushButton*>(QStringLiteral("ViewerNothingOpen")))
        open->setVisible(QFileInfo(path).isFile());
}

QString TFormMain::viewerNothingText() const
{
    return m_viewerNothing ? m_viewerNothing->text() : QString();
}

void TFormMain::showPdf(const QString& path, const QString& tab)
{
    // The OLE tab and the PDF tab each own a document and a view, so an office preview never
    // replaces an open PDF.
    QPdfDocument* document = tab == QLatin1String("TabViewOLE") ? m_oleDocument : m_pdfDocument;
    QPdfView* view = tab == QLatin1String("TabViewOLE") ? m_viewerOle : m_viewerPdf;
    // The previous file is closed before loading; after a failed load the view has no document
    // left to show.
    document->close();
    if (document->load(path) != QPdfDocument::Error::None) {
        // A preview that fails stays on the OLE tab with the Open button still there; a PDF that
        // fails goes to the nothing viewer.
        if (tab == QLatin1String("TabViewOLE")) {
            view->setVisible(false);
            m_oleStatus->setText(QStringLiteral("The preview of '%1' could not be read.").arg(m_viewedDocument));
            return;
        }
        showNothingViewer(path);
        return;
    }
    view->setVisible(true);
    view->setPageMode(QPdfView::PageMode::MultiPage);
    view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
}

void TFormMain::ViewDoc(const QString& name)
{
    // Every kind is tried only after the name resolves to an existing file; a missing file goes
    // straight to the nothing viewer with its resolved path.
    const QString file = app().documentFile(name);
    if (!QFileInfo(file).isFile()) {
        showNothingViewer(file);
        return;
    }
    m_viewedDocument = file;
    const QString ext = upperExtension(file);
    if (ext == QLatin1String(".PDF")) {
        // The document and view are created on the first PDF and kept in m_pdfDocument and
        // m_viewerPdf for later ones.
        if (!m_viewerPdf) {
            // Created on first use and kept; a failure is told once per try
            // and the next PDF tries again.
            QWidget* tab = m_tabs.value(QStringLiteral("TabViewPDF"));
            m_pdfDocument = new QPdfDocument(this);
            auto* view = new QPdfView(tab);
            view->setObjectName(QStringLiteral("ViewerPDF"));
            if (!view) {
                MsgOK(QStringLiteral("1"));
                showNothingViewer(file);
                return;
            }
            view->setDocument(m_pdfDocument);
            // Uses the layout buildViewers gave the PDF tab, so buildViewers must have run first.
            tab->layout()->addWidget(view);
            m_viewerPdf = view;
        }
        showTab(QStringLiteral("TabViewPDF"));
        activateTab(QStringLiteral("TabViewPDF"));
        showPdf(file, QStringLiteral("TabViewPDF"));
        return;
    }
    // The preview is made asynchronously: the tab shows a status line and the view stays hidden
    // until OfficePreview sends ready or failed.
    if (isOfficeExtension(ext)) {
        showTab(QStringLiteral("TabViewOLE"));
        activateTab(QStringLiteral("TabViewOLE"));
        m_viewerOle->setVisible(false);
        m_oleStatus->setText(QStringLiteral("Preparing a preview of '%1' ...").arg(file));
        m_officePreview->request(file);
        return;
    }
    if (isPictureExtension(ext)) {
        QImageReader reader(file);
        // Applies the orientation stored in the image, so a photo taken on its side is shown
        // upright.
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (image.isNull()) {
            showNothingViewer(file);
            return;
        }
        showTab(QStringLiteral("TabViewPict"));
        activateTab(QStringLiteral("TabViewPict"));
        m_viewPictImage->setPixmap(QPixmap::fromImage(image));
        // The label takes the pixmap's size and the scroll area scrolls over larger pictures.
        m_viewPictImage->adjustSize();
        return;
    }
    showNothingViewer(file);
}

void TFormMain::ViewerOLEOpen()
{
    // Nothing has been viewed yet, so there is nothing to open.
    if (m_viewedDocument.isEmpty())
        return;
    OpenInItsApplication(m_viewedDocument);
}

// Builds the widgets that the view methods use without checking them; it must run before any
// document is viewed or the overview is filled, which checks m_overviewGrid.
void TFormMain::buildViewers()
{
    // The "nothing" viewer.
    {
        QWidget* tab = m_tabs.value(QStringLiteral("TabViewNothing"));
        auto* layout = new QVBoxLayout(tab);
        m_viewerNothing = new QLabel(tab);
        m_viewerNothing->setObjectName(QStringLiteral("ViewerNothing"));
        m_viewerNothing->setAlignment(Qt::AlignCenter);
        m_viewerNothing->setWordWrap(true);
        m_viewerNothing->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(m_viewerNothing);
        auto* open = new QPushButton(QStringLiteral("&Open in its application"), tab);
        open->setObjectName(QStringLiteral("ViewerNothingOpen"));
        open->setVisible(false);
        connect(open, &QPushButton::clicked, this, &TFormMain::ViewerOLEOpen);
        layout->addWidget(open, 0, Qt::AlignHCenter);
        layout->addStretch(1);
    }
    // Pictures in a scroll box.
    {
        QWidget* tab = m_tabs.value(QStringLiteral("TabViewPict"));
        auto* layout = new QVBoxLayout(tab);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea(tab);
        scroll->setObjectName(QStringLiteral("TabViewPictScrollBox"));
        scroll->setAlignment(Qt::AlignCenter);
        m_viewPictImage = new QLabel(scroll);
        m_viewPictImage->setObjectName(QStringLiteral("TabViewPictImage"));
        scroll->setWidget(m_viewPictImage);
        layout->addWidget(scroll);
    }
    // The PDF viewer comes on first use; its tab only needs a layout.
    {
        QWidget* tab = m_tabs.value(QStringLiteral("TabViewPDF"));
        auto* layout = new QVBoxLayout(tab);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // Office documents: a converted preview and the way to the real thing.
    {
        QWidget* tab = m_tabs.value(QStringLiteral("TabViewOLE"));
        auto* layout = new QVBoxLayout(tab);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* bar = new QWidget(tab);
        bar->setObjectName(QStringLiteral("ViewerOLEBar"));
        auto* barLayout = new QHBoxLayout(bar);
        barLayout->setContentsMargins(6, 4, 6, 4);
        m_oleStatus = new QLabel(bar);
        m_oleStatus->setObjectName(QStringLiteral("ViewerOLEStatus"));
        m_oleStatus->setWordWrap(true);
        auto* open = new QPushButton(QStringLiteral("&Open in its application"), bar);
        open->setObjectName(QStringLiteral("ViewerOLEOpen"));
        connect(open, &QPushButton::clicked, this, &TFormMain::ViewerOLEOpen);
        barLayout->addWidget(m_oleStatus, 1);
        barLayout->addWidget(open);
        layout->addWidget(bar);
        m_oleDocument = new QPdfDocument(this);
        m_viewerOle = new QPdfView(tab);
        m_viewerOle->setObjectName(QStringLiteral("ViewerOLE"));
        m_viewerOle->setDocument(m_oleDocument);
        m_viewerOle->setVisible(false);
        layout->addWidget(m_viewerOle, 1);
        m_officePreview = new OfficePreview(this);
        connect(m_officePreview, &OfficePreview::ready, this, [this](const QString& document, const QString& pdf) {
            // Results come back later; one for a file the user has already left is dropped so it
            // cannot cover the current document.
            if (document != m_viewedDocument)
                return;
            m_oleStatus->setText(QStringLiteral("Preview of '%1' (read-only).").arg(document));
            showPdf(pdf, QStringLiteral("TabViewOLE"));
        });
        connect(m_officePreview, &OfficePreview::failed, this, [this](const QString& document, const QString& reason) {
            if (document != m_viewedDocument)
                return;
            m_viewerOle->setVisible(false);
            m_oleStatus->setText(reason);
        });
    }
    // The overview: one row per product with its accessories.
    {
        QWidget* tab = m_tabs.value(QStringLiteral("TabOverview"));
        auto* layout = new QVBoxLayout(tab);
        layout->setContentsMargins(0, 0, 0, 0);
        m_overviewGrid = new QTreeWidget(tab);
        m_overviewGrid->setObjectName(QStringLiteral("TabOverviewGrid"));
        m_overviewGrid->setRootIsDecorated(false);
        m_overviewGrid->setAlternatingRowColors(true);
        m_overviewGrid->setWordWrap(true);
        m_overviewGrid->setHeaderLabels({QStringLiteral("ID"), QStringLiteral("Pos"), QStringLiteral("Type"),
                                         QStringLiteral("Description"), QStringLiteral("Qty"),
                                         QStringLiteral("Accessories"), QStringLiteral("Total net/each")});
        // Column 0 carries the product ID for lookup only and is never shown.
        m_overviewGrid->setColumnHidden(0, true);
        m_overviewGrid->header()->setStretchLastSection(false);
        // The last section does not stretch; the accessories column takes the leftover width
        // instead.
        m_overviewGrid->header()->setSectionResizeMode(5, QHeaderView::Stretch);
        layout->addWidget(m_overviewGrid);
    }
}

// --- overview ---------------------------------------------------------------

void TFormMain::FillOverview()
{
    // Nothing is filled without the projects database; the grid then keeps its previous rows.
    if (!m_overviewGrid || !m_data || !m_data->projectsConnected())
        return;
    m_overviewGrid->setUpdatesEnabled(false);
    m_overviewGrid->clear();
    // The project is the current record of TableProjects, which TreeProjectChange positions before
    // the overview is filled.
    const QString projectID =
        m_data->table(QStringLiteral("TableProjects")).fieldByName(QStringLiteral("ID")).asString();
    try {
        db::Connection& connection = m_data->database(QStringLiteral("DatabaseProjects"));
        db::Query products(connection);
        products.setSql(
            QStringLiteral("SELECT Products.ID, Products.Tag, Products.Name, Products.Description, Products.Qty, "
                           "Products.TotalPriceQuotPriceSum / Products.Qty AS TotalPriceNetEach FROM Products "
                           "WHERE Products.ProjectID = :project ORDER BY Products.\"Order\""));
        products.bindValue(QStringLiteral("project"), projectID);
        db::Query accessories(connection);
        accessories.setSql(
            QStringLiteral("SELECT Name FROM Accessories WHERE ProductID = :product ORDER BY \"Order\""));
        for (products.open(); !products.eof(); products.next()) {
            QStringList names;
            // One accessories query is reused for each product: rebound to the product's ID,
            // opened, read and closed before the next product.
            accessories.bindValue(QStringLiteral("product"), products.value(QStringLiteral("ID")));
            for (accessories.open(); !accessories.eof(); accessories.next())
                names.append(accessories.value(QStringLiteral("Name")).toString());
            accessories.close();
            auto* row = new QTreeWidgetItem(m_overviewGrid);
            row->setText(0, products.value(QStringLiteral("ID")).toString());
            row->setText(1, products.value(QStringLiteral("Tag")).toString());
            row->setText(2, products.value(QStringLiteral("Name")).toString());
            row->setText(3, products.value(QStringLiteral("Description")).toString());
            row->setText(4, products.value(QStringLiteral("Qty")).toString());
            row->setText(5, names.join(QStringLiteral(", ")));
            const QVariant each = products.value(QStringLiteral("TotalPriceNetEach"));
            // A null price leaves the cell empty rather than printing a zero.
            if (!each.isNull())
                row->setText(6, FormatFloat(QString::fromLatin1(kProjectTotalFormat), each.toDouble()));
            row->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
            row->setTextAlignment(6, Qt::AlignRight | Qt::AlignVCenter);
        }
    } catch (const db::DatabaseError&) {
        // The overview shows what could be read.
    }
    // The columns fit their contents, the accessories take the rest; a long
    // description wraps rather than squeezing the accessories' title away.
    QHeaderView* header = m_overviewGrid->header();
    // Room is the viewport width less the width the accessories column wants, then less each other
    // visible column sized to its contents.
    const int rest = header->sectionSizeHint(5);
    int room = m_overviewGrid->viewport()->width() - rest;
    for (int c = 1; c < m_overviewGrid->columnCount(); ++c) {
        if (c == 5)
            continue;
        m_overviewGrid->resizeColumnToContents(c);
        room -= header->sectionSize(c);
    }
    // E.g. a viewport of 800 and an accessories hint of 120 leave 680; if the other columns need
    // 760, room is -80 and a 300 wide description shrinks to 220, but never below its own size
    // hint.
    if (room < 0)
        header->resizeSection(3, std::max(header->sectionSizeHint(3), header->sectionSize(3) + room));
    m_overviewGrid->setUpdatesEnabled(true);
}

// --- technical data guard ---------------------------------------------------

bool TFormMain::TabTechDataCheckUpdate()
{
    if (!m_data)
        return true;
    db::Dataset& techData = m_data->table(QStringLiteral("TableProdTechData"));
    // Nothing is being edited, so there is nothing to ask and the switch may go on.
    if (!techData.isActive() || techData.state() == db::DatasetState::Browse ||
        techData.state() == db::DatasetState::Inactive)
        return true;
    const int answer = MsgYesNoCancel(QStringLiteral("Save changed value in technical data?"));
    if (answer == MsgCodeNo) {
        // No drops the edit and lets the switch go on; Cancel, or any other answer, keeps the user
        // where they are.
        techData.cancel();
        return true;
    }
    if (answer != MsgCodeYes)
        return false;
    // Only a change that departs from TORVA's value needs a reason; any
    // other edit (the S box, a PDB row, a value put back) is saved at once.
    // A value still in the cell editor counts, and is taken from it here:
    // the page may be hidden already, or the window inactive (a TORVA
    // result arriving while the user is in TORVA), so no focus change
    // hands it over before the judgement.
    if (QWidget* page = m_tabs.value(QStringLiteral("TabTechProd")))
        if (auto* grid = page->findChild<ThmDBGrid*>(QStringLiteral("TabTechProdGridSpec")))
            grid->submitOpenEditor();
    // Without a departure from TORVA's value the record is posted at once, and a failed post
    // refuses the switch.
    if (!m_data->TORVAIsViolated())
        return techData.post();
    // Otherwise the switch goes on only when the violation has been recorded with a reason; any
    // other answer keeps the edit open.
    return m_data->TORVAAskViolation() == TFormData::TorvaAnswer::Recorded;
}

bool TFormMain::TabTechProdGridSpecColExit(int column)
{
    // Only leaving the value column is judged; other columns and a missing data module let the
    // cursor move.
    if (!m_data || column != ProductTechColumns().value)
        return true;
    db::Dataset& techData = m_data->table(QStringLiteral("TableProdTechData"));
    // The record is not posted here: a value within TORVA's limits waits for the usual posting on
    // leaving the record.
    if (!m_data->TORVAIsViolated())
        return true;
    switch (m_data->TORVAAskViolation()) {
    case TFormData::TorvaAnswer::No:
        // No drops the edited value and lets the cursor leave the column.
        techData.cancel();
        return true;
    case TFormData::TorvaAnswer::Recorded:
        return true;
    case TFormData::TorvaAnswer::Cancelled:
    case TFormData::TorvaAnswer::LogFailed:
        break;
    }
    // Cancelled and a failed log keep the cursor in the value column.
    return false;
}

} // namespace kiro
