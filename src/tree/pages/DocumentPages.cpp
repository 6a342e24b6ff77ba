/*
 * Two document tabs over TFormData sources: the project's documents in a single stretched Name
 * column, and a product's documents with name, description, author, date and version. On the
 * product page the Delete key removes the current document after a yes/no confirmation. Only
 * documents flagged External can be deleted, and each removal is announced through documentDeleted
 * with the product and document IDs.
 */
#include "tree/pages/DocumentPages.h"

#include "controls/FieldLink.h"
#include "controls/ThmDBGrid.h"
#include "core/Messages.h"
#include "data/FormData.h"
#include "db/Dataset.h"
#include "tree/pages/GridBehaviour.h"
#include "tree/pages/PageWidgets.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace kiro {

namespace {

QString s(const char* text)
{
    return QString::fromLatin1(text);
}

} // namespace

TProjDocsPage::TProjDocsPage(TFormData& data, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(s("TabProjDocsPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    m_grid = PageGrid(s("TabProjDocsGrid"), data.source(s("SourceDocuments")), {PageColumn(s("Name"), QString(), true)},
                      this);
    // The single Name column takes the grid's full width.
    m_grid->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_grid);
}

TProdDocsPage::TProdDocsPage(TFormData& data, QWidget* parent)
    : QWidget(parent)
    , m_data(data)
{
    setObjectName(s("TabProdDocsPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    m_grid = PageGrid(s("TabProdDocsGrid"), data.source(s("SourceProdDocuments")),
                      {PageColumn(s("Name"), QString(), true), PageColumn(s("Description"), QString(), false),
                       PageColumn(s("Author"), QString(), true), PageColumn(s("Date"), QString(), true),
                       PageColumn(s("Version"), QString(), true)},
                      this);
    // The columns share the width, the path getting most of it.
    QHeaderView* header = m_grid->horizontalHeader();
    // Every column is set to stretch first, then columns 2 to 4 are sized to their contents,
    // leaving columns 0 and 1 to share the remaining width.
    header->setSectionResizeMode(QHeaderView::Stretch);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c : {2, 3, 4})
        header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    m_grid->installEventFilter(this);
    layout->addWidget(m_grid);
}

bool TProdDocsPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The keypad modifier is dropped, so the keypad Delete key acts like the main one.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_Delete && (modifiers == Qt::NoModifier || modifiers == Qt::ControlModifier)) {
            deleteCurrent();
            // The key is consumed even when deleteCurrent declines, so the grid never handles
            // Delete itself.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool TProdDocsPage::deleteCurrent()
{
    db::Dataset* documents = m_grid->dataset();
    // Does nothing when there is no dataset or it is closed, empty or read only.
    if (!documents || !documents->isActive() || documents->isEmpty() || documents->isReadOnly())
        return false;
    // Documents of the product database belong to the configured product.
    if (!documents->fieldByName(s("External")).asBoolean())
        return false;
    const QString name = documents->fieldByName(s("Name")).asString();
    // Any answer other than yes leaves the document in place.
    if (MsgYesNo(s("22"), {name}) != MsgCodeYes)
        return false;
    // The IDs are read before the delete because the row is gone afterwards.
    const QString productID = documents->fieldByName(s("ProductID")).asString();
    const QString documentID = documents->fieldByName(s("ID")).asString();
    bool deleted = false;
    runGuarded([&] {
        // A pending edit is dropped so the delete acts on the stored row.
        if (documents->state() != db::DatasetState::Browse)
            documents->cancel();
        deleted = documents->deleteRecord();
    });
    // The signal is emitted only when the record was actually deleted.
    if (deleted)
        emit documentDeleted(productID, documentID);
    return deleted;
}

} // namespace kiro
