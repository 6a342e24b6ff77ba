/*
 * Builds and drives the configurator tab. It has a top bar (series list, article number fields,
 * total class), a header over a scroll area with six column panels holding kRows rows, and a
 * bottom area with version texts and action buttons. Every user action writes into the
 * PDBConfigurator and then goes through PDARavova. PDARavova runs the engine, calls refresh to
 * refill all widgets from m_cfg.row(n), and emits refreshed. refresh sets m_filling so that change
 * handlers ignore the refill, then PDBLayoutRows computes row heights and column widths;
 * m_layingOut stops the resize signals this raises from re-entering it. Rows are numbered from 1,
 * stored at m_rows[n - 1], and carry n in their "Tag" property.
 */
#include "pdb/widgets/TabPDB.h"

#include "controls/ThmCheckListBox.h"
#include "controls/ThmDBGrid.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "pdb/PDB.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace kiro {

namespace {

using pdb::PDBConfigurator;
using pdb::RowView;

const QColor kInfoBackground(255, 255, 225);
const QColor kLockBackground(192, 192, 192);

// For example, rowName("TabPDBLabel", 3) gives "TabPDBLabel3".
QString rowName(const char* stem, int n)
{
    return QString::fromLatin1(stem) + QString::number(n);
}

QLabel* infoLabel(QWidget* parent, const QString& name)
{
    // The Window colour shows only because autoFillBackground is on.
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, kInfoBackground);
    l->setPalette(p);
    return l;
}

// One entry of a drop-down list: the text, a line, the code column and,
// with classes shown in the dropped-down list, the class column.
void PDBDrawComboItem(QPainter& painter, const QRect& rect, const QModelIndex& index, bool selected, bool closedField,
                      const QPalette& palette)
{
    painter.save();
    painter.fillRect(rect, selected && !closedField ? palette.highlight() : palette.base());
    const bool hasEntry = index.data(TPDBComboBox::RoleHasEntry).toBool();
    // Items without RoleHasEntry draw only a red ERROR! text. fillCombo sets this role to true on
    // every item it adds.
    if (!hasEntry) {
        painter.setPen(Qt::red);
        painter.drawText(rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QStringLiteral("ERROR!"));
        painter.restore();
        return;
    }
    QColor text = Qt::black;
    // Red for an invalid entry wins over the highlighted text colour.
    if (index.data(TPDBComboBox::RoleInvalid).toBool())
        text = Qt::red;
    else if (selected && !closedField)
        text = palette.color(QPalette::HighlightedText);
    // The class column is drawn only in the dropped-down list, and only when the Classes setting
    // is on; the closed field shows text and code only.
    const bool classes = settings().pdb().Classes && !closedField;
    // For a 200 px rect starting at x 0 with classes, the text area ends at x 167. A separating
    // line sits at 168, the code column spans 169 to 183, another line sits at 184, and the class
    // column spans 185 to 199.
    const QRect area = rect.adjusted(0, 0, classes ? -32 : -16, 0);
    painter.setPen(text);
    painter.drawText(area.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     index.data(Qt::DisplayRole).toString());
    painter.setPen(palette.color(QPalette::Button));
    painter.drawLine(area.right() + 1, rect.top(), area.right() + 1, rect.bottom());
    const QRect codeRect(area.right() + 2, rect.top(), 15, rect.height());
    const QString code = index.data(TPDBComboBox::RoleCode).toString();
    // The code "X" is drawn as the pen pixmap, centred vertically, instead of as a letter.
    if (code == QLatin1String("X")) {
        painter.drawPixmap(codeRect.topLeft() + QPoint(0, std::max(0, (rect.height() - 15) / 2)), PDBPenPixmap());
    } else {
        painter.setPen(text);
        painter.drawText(codeRect, Qt::AlignCenter, code);
    }
    if (classes) {
        painter.setPen(palette.color(QPalette::Button));
        painter.drawLine(codeRect.right() + 1, rect.top(), codeRect.right() + 1, rect.bottom());
        painter.setPen(text);
        painter.drawText(QRect(codeRect.right() + 2, rect.top(), 15, rect.height()), Qt::AlignCenter,
                         index.data(TPDBComboBox::RoleClass).toString());
    }
    painter.restore();
}

class PDBComboDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Focus counts as selected, so the focused item is highlighted too.
        PDBDrawComboItem(*painter, option.rect, index, option.state & (QStyle::State_Selected | QStyle::State_HasFocus),
                         false, option.palette);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // 34 px are added for the code and class columns, and each item is 15 px high.
        return {QStyledItemDelegate::sizeHint(option, index).width() + 34, 15};
    }
};

} // namespace

const QPixmap& PDBPenPixmap()
{
    // The pixmap is built once on the first call; as with any QPixmap, a QApplication must already
    // exist.
    static const QPixmap pen = [] {
        QPixmap pm(15, 15);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath body;
        body.moveTo(3, 12);
        body.lineTo(11, 4);
        body.lineTo(13, 6);
        body.lineTo(5, 14);
        body.closeSubpath();
        p.fillPath(body, QColor(40, 90, 170));
        QPainterPath tip;
        tip.moveTo(3, 12);
        tip.lineTo(5, 14);
        tip.lineTo(2, 15);
        tip.closeSubpath();
        p.fillPath(tip, QColor(60, 60, 60));
        return pm;
    }();
    return pen;
}

const QPixmap& PDBInfoPixmap()
{
    static const QPixmap info = [] {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(30, 100, 200));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setBold(true);
        f.setPixelSize(11);
        p.setFont(f);
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("i"));
        return pm;
    }();
    return info;
}

// --- the row's drop-down list ---------------------------------------------------

TPDBComboBox::TPDBComboBox(QWidget* parent)
    : QComboBox(parent)
{
    setItemDelegate(new PDBComboDelegate(this));
    setMaxVisibleItems(16);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
}

void TPDBComboBox::showPopup()
{
    // For tab rows, this runs ActGoLiveIfRestored, which can refill the combo before the list
    // opens, so the popup shows the refreshed entries.
    if (beforePopup)
        beforePopup();
    // The popup list is at least as wide as the combo itself.
    if (view())
        view()->setMinimumWidth(width());
    QComboBox::showPopup();
}

void TPDBComboBox::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QStylePainter painter(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // With its text cleared, the style draws only the frame and arrow; the current item is then
    // painted into the edit field as a closed field, without highlight or class column.
    opt.currentText.clear();
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    const int current = currentIndex();
    // With no current item, the box stays empty.
    if (current < 0)
        return;
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    QPalette pal = palette();
    if (!isEnabled())
        pal.setCurrentColorGroup(QPalette::Disabled);
    PDBDrawComboItem(painter, field, model()->index(current, modelColumn(), rootModelIndex()), false, true, pal);
}

// --- the tab -------------------------------------------------------------------

TTabPDB::TTabPDB(PDBConfigurator& configurator, QWidget* parent)
    : QWidget(parent)
    , m_cfg(configurator)
{
    // disableButtons runs before refresh, so refresh leaves the buttons disabled until
    // TabPDBEnableButtons is first called from outside.
    setObjectName(QStringLiteral("TabPDBContents"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    buildTopBar();
    buildSelectionArea();
    buildBottom();
    disableButtons();
    refresh();
}

TTabPDB::~TTabPDB() = default;

void TTabPDB::buildTopBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("TabPDBToolBar"));
    bar->setFixedHeight(25);
    auto* h = new QHBoxLayout(bar);
    h->setContentsMargins(2, 1, 2, 1);
    h->setSpacing(4);
    auto* lblSeries = new QLabel(QStringLiteral("Product series"), bar);
    lblSeries->setObjectName(QStringLiteral("TabPDBLblSeries"));
    lblSeries->setFrameStyle(QFrame::Panel | QFrame::Raised);
    h->addWidget(lblSeries);
    m_series = new QComboBox(bar);
    m_series->setObjectName(QStringLiteral("TabPDBSelectionProducts"));
    m_series->setMaxVisibleItems(38);
    m_series->setMinimumWidth(180);
    m_series->view()->setMinimumWidth(250);
    h->addWidget(m_series);
    auto* lblCode = new QLabel(QStringLiteral("Product code"), bar);
    lblCode->setObjectName(QStringLiteral("TabPDBLblCode"));
    lblCode->setFrameStyle(QFrame::Panel | QFrame::Raised);
    h->addWidget(lblCode);
    m_artNrNoDots = new QLineEdit(bar);
    m_artNrNoDots->setObjectName(QStringLiteral("TabPDBEditArtNrNoDots"));
    m_artNrNoDots->setMinimumWidth(150);
    h->addWidget(m_artNrNoDots);
    // The formatted number field is hidden; the visible field shows the same text without dots.
    m_artNr = new QLineEdit(bar);
    m_artNr->setObjectName(QStringLiteral("TabPDBEditArtNr"));
    m_artNr->setVisible(false);
    h->addWidget(m_artNr);
    auto* lblClass = new QLabel(QStringLiteral("Class"), bar);
    lblClass->setObjectName(QStringLiteral("TabPDBLblTotClass"));
    h->addWidget(lblClass);
    m_totClass = new QLabel(bar);
    m_totClass->setObjectName(QStringLiteral("TabPDBTotClass"));
    QFont bold = m_totClass->font();
    bold.setBold(true);
    m_totClass->setFont(bold);
    m_totClass->setMinimumWidth(20);
    h->addWidget(m_totClass);
    h->addStretch(1);
    layout()->addWidget(bar);

    // activated fires only on user choice, so refilling the list does not change the series.
    connect(m_series, &QComboBox::activated, this, &TTabPDB::TabPDBSelectionProductsClick);
    // Every change to the formatted field, including the one refresh makes, is copied to the
    // visible field with its dots removed.
    connect(m_artNr, &QLineEdit::textChanged, this, &TTabPDB::TabPDBEditArtNrOnChange);
    connect(m_artNrNoDots, &QLineEdit::returnPressed, this, &TTabPDB::TabPDBEditArtNrNoDotsKeyPress);
    connect(m_artNr, &QLineEdit::returnPressed, this, &TTabPDB::TabPDBEditArtNrKeyPress);
}

void TTabPDB::buildSelectionArea()
{
    // The five header sections match, in order, the torva, label, combined info and value, class
    // and lock panels that PDBLayoutRows places.
    m_headerModel = new QStandardItemModel(0, 5, this);
    const char* texts[] = {"A", "Selection", "Values", "C", "L"};
    for (int i = 0; i < 5; ++i) {
        m_headerModel->setHeaderData(i, Qt::Horizontal, QString::fromLatin1(texts[i]));
        m_headerModel->setHeaderData(i, Qt::Horizontal,
                                     int(i == 1 || i == 2 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter),
                                     Qt::TextAlignmentRole);
    }
    m_header = new QHeaderView(Qt::Horizontal, this);
    m_header->setObjectName(QStringLiteral("TabPDBHeader"));
    m_header->setModel(m_headerModel);
    m_header->setSectionsClickable(false);
    m_header->setStretchLastSection(false);
    m_header->setMinimumSectionSize(kFixedColumn);
    for (int i = 0; i < 5; ++i)
        m_header->setSectionResizeMode(i, i == 1 ? QHeaderView::Interactive : QHeaderView::Fixed);
    m_header->resizeSection(0, kFixedColumn);
    m_header->resizeSection(1, m_labelWidth);
    m_header->resizeSection(3, kFixedColumn);
    m_header->resizeSection(4, kFixedColumn);
    layout()->addWidget(m_header);

    m_scrollBox = new QScrollArea(this);
    m_scrollBox->setObjectName(QStringLiteral("TabPDBScrollBoxSelections"));
    m_scrollBox->setFrameShape(QFrame::NoFrame);
    // Not resizable, because PDBLayoutRows sets the contents size itself.
    m_scrollBox->setWidgetResizable(false);
    m_scrollContents = new QWidget;
    m_scrollContents->setObjectName(QStringLiteral("TabPDBScrollBoxContents"));
    m_scrollBox->setWidget(m_scrollContents);
    // The viewport filter catches resizes for relayout.
    m_scrollBox->viewport()->installEventFilter(this);
    m_scrollBox->setContextMenuPolicy(Qt::CustomContextMenu);
    // The context menu copies the shown rows tab-separated to the clipboard; the second entry
    // copies them transposed.
    connect(m_scrollBox, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("PopupGridCopy"));
        QAction* copy = menu.addAction(QStringLiteral("&Copy"));
        copy->setObjectName(QStringLiteral("PopupGridCopyCopy"));
        QAction* transposed = menu.addAction(QStringLiteral("Copy (&transformed)"));
        transposed->setObjectName(QStringLiteral("PopupGridCopyTransformed"));
        QAction* chosen = menu.exec(m_scrollBox->mapToGlobal(pos));
        if (chosen)
            copySelection(chosen == transposed);
    });
    // The header sits outside the scroll area, so it is shifted by hand to follow horizontal
    // scrolling.
    connect(m_scrollBox->horizontalScrollBar(), &QScrollBar::valueChanged, m_header, &QHeaderView::setOffset);
    layout()->addWidget(m_scrollBox);
    static_cast<QVBoxLayout*>(layout())->setStretchFactor(m_scrollBox, 1);

    // The panels have no layouts; PDBLayoutRows positions them and their row widgets with absolute
    // geometry.
    auto panel = [this](const char* name, bool info) {
        auto* w = new QWidget(m_scrollContents);
        w->setObjectName(QString::fromLatin1(name));
        if (info) {
            w->setAutoFillBackground(true);
            QPalette p = w->palette();
            p.setColor(QPalette::Window, kInfoBackground);
            w->setPalette(p);
        }
        return w;
    };
    m_panelTorva = panel("TabPDBPanelTorva", true);
    m_panelLabels = panel("TabPDBPanelLabels", true);
    m_panelInfo = panel("TabPDBPanelInfo", true);
    m_panelSelection = panel("TabPDBPanelSelection", false);
    m_panelClass = panel("TabPDBPanelClass", true);
    m_panelLocks = panel("TabPDBPanelLocks", false);
    for (int n = 1; n <= kRows; ++n)
        buildRow(n);

    connect(m_header, &QHeaderView::sectionResized, this, &TTabPDB::TabPDBHeaderSectionResize);
}

void TTabPDB::buildRow(int n)
{
    // n is 1-based; the row with n 1 is stored at index 0.
    Row& r = m_rows[std::size_t(n - 1)];
    QFont bold = font();
    bold.setBold(true);

    r.torva = infoLabel(m_panelTorva, rowName("TabPDBLabelTorva", n));
    r.torva->setFont(bold);
    r.torva->setAlignment(Qt::AlignCenter);
    QPalette red = r.torva->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    r.torva->setPalette(red);

    r.label = infoLabel(m_panelLabels, rowName("TabPDBLabel", n));
    r.label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    r.label->setIndent(2);

    r.image = new QLabel(m_panelInfo);
    r.image->setObjectName(rowName("TabPDBImg", n));
    r.image->setPixmap(PDBInfoPixmap());
    r.image->setFixedSize(16, 16);
    // The filter turns a double click on this icon into infoImageDoubleClicked(n).
    r.image->installEventFilter(this);
    r.image->setProperty("Tag", n);

    r.combo = new TPDBComboBox(m_panelSelection);
    r.combo->setObjectName(rowName("TabPDBComboSelection", n));
    r.combo->setProperty("Tag", n);
    // Each combo and check list handler captures its own row number n.
    connect(r.combo, &QComboBox::activated, this, [this, n](int) { TabPDBComboSelectionChange(n); });
    r.combo->beforePopup = [this, n] { TabPDBComboSelectionDropDown(n); };

    r.checkList = new ThmCheckListBox(m_panelSelection);
    r.checkList->setObjectName(rowName("TabPDBTHMCheckListBox", n));
    r.checkList->setProperty("Tag", n);
    r.checkList->setItemHeight(kCheckItemHeight);
    r.checkList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    r.checkList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont small = r.checkList->font();
    small.setPixelSize(11);
    r.checkList->setFont(small);
    // The tick is written to the configurator first. For "M" rows, TabPDBComboSelectionChange then
    // skips chooseEntry, so the tick is the only input the engine gets.
    connect(r.checkList, &ThmCheckListBox::clickCheck, this, [this, n](int box) {
        ThmCheckListBox* list = m_rows[std::size_t(n - 1)].checkList;
        m_cfg.setBoxTicked(n, box, list->Checked(box));
        TabPDBComboSelectionChange(n);
    });

    r.classLabel = infoLabel(m_panelClass, rowName("TabPDBLabelClass", n));
    r.classLabel->setFont(bold);
    r.classLabel->setAlignment(Qt::AlignCenter);

    r.lockLabel = new QLabel(m_panelLocks);
    r.lockLabel->setObjectName(rowName("TabPDBCheckLabel", n));
    r.lockLabel->setAutoFillBackground(true);
    QPalette grey = r.lockLabel->palette();
    grey.setColor(QPalette::Window, kLockBackground);
    r.lockLabel->setPalette(grey);

    r.lock = new QCheckBox(m_panelLocks);
    r.lock->setObjectName(rowName("TabPDBCheckBox", n));
    r.lock->setProperty("Tag", n);
    // clicked fires only on user clicks, not on the setChecked in fillRow.
    connect(r.lock, &QCheckBox::clicked, this, [this, n](bool) { TabPDBCheckBoxClick(n); });

    for (QWidget* w : {static_cast<QWidget*>(r.torva), static_cast<QWidget*>(r.label),
                       static_cast<QWidget*>(r.classLabel), static_cast<QWidget*>(r.lockLabel)})
        w->setProperty("Tag", n);
}

void TTabPDB::buildBottom()
{
    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("TabPDBPanelBottom"));
    auto* v = new QVBoxLayout(bottom);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(2);
    auto* versions = new QHBoxLayout;
    versions->setSpacing(4);
    auto caption = [bottom](const char* name, const char* text) {
        auto* l = new QLabel(QString::fromLatin1(text), bottom);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    versions->addWidget(caption("TabPDBLblProductPDBVer", "Product PDB ver :"));
    m_productPdbVer = caption("TabPDBDataProductPDBVer", "");
    versions->addWidget(m_productPdbVer);
    versions->addSpacing(12);
    versions->addWidget(caption("TabPDBLblPDBVer", "PDB ver :"));
    m_pdbVer = caption("TabPDBDataPDBVer", "");
    versions->addWidget(m_pdbVer);
    versions->addSpacing(12);
    versions->addWidget(caption("TabPDBLblPDBPath", "PDB path :"));
    m_pdbPath = caption("TabPDBDataPDBPath", "");
    m_pdbPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    versions->addWidget(m_pdbPath, 1);
    v->addLayout(versions);
    m_oldVersion = caption("TabPDBLblOldVersion", "OLD VERSION!!!");
    QFont bold = m_oldVersion->font();
    bold.setBold(true);
    m_oldVersion->setFont(bold);
    QPalette red = m_oldVersion->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    m_oldVersion->setPalette(red);
    m_oldVersion->setVisible(false);
    v->addWidget(m_oldVersion);

    auto* grid = new QGridLayout;
    grid->setSpacing(3);
    auto button = [bottom](const char* name, const char* text) {
        auto* b = new QPushButton(QString::fromLatin1(text), bottom);
        b->setObjectName(QString::fromLatin1(name));
        // At least the design width, wider when a translation needs it.
        b->setFixedHeight(22);
        b->setMinimumWidth(110);
        b->setAutoDefault(false);
        return b;
    };
    m_btnUpdate = button("TabPDBBtnUpdate", "Update");
    m_btnUndo = button("TabPDBBtnUndo", "Undo");
    m_btnClear = button("TabPDBBtnClear", "Clear");
    m_btnClearAll = button("TabPDBBtnClearAll", "Clear all");
    m_btnGetUserDef = button("TabPDBBtnGetUserDef", "Get user default");
    m_btnSetUserDef = button("TabPDBBtnSetUserDef", "Set user default");
    m_btnGetFactDef = button("TabPDBBtnGetFactDef", "Get Factory default");
    m_btnAccessories = button("TabPDBBtnAccessories", "Accessories ...");
    m_chkViewPartList = new QCheckBox(QStringLiteral("View supplier information"), bottom);
    m_chkViewPartList->setObjectName(QStringLiteral("TabPDBChkViewPartList"));
    grid->addWidget(m_btnUpdate, 0, 0);
    grid->addWidget(m_btnUndo, 1, 0);
    grid->addWidget(m_btnClear, 0, 1);
    grid->addWidget(m_btnClearAll, 1, 1);
    grid->addWidget(m_btnGetUserDef, 0, 2);
    grid->addWidget(m_btnSetUserDef, 1, 2);
    grid->addWidget(m_btnGetFactDef, 0, 3);
    grid->addWidget(m_chkViewPartList, 1, 3);
    grid->addWidget(m_btnAccessories, 0, 4);
    grid->setColumnStretch(5, 1);
    v->addLayout(grid);
    layout()->addWidget(bottom);

    connect(m_btnUpdate, &QPushButton::clicked, this, &TTabPDB::updateClicked);
    connect(m_btnUndo, &QPushButton::clicked, this, &TTabPDB::undoClicked);
    // These buttons run an engine action in the tab itself and then re-check the buttons. Update,
    // Undo and Accessories are passed to the controller as signals instead.
    auto action = [this](QPushButton* b, int a) {
        connect(b, &QPushButton::clicked, this, [this, a] {
            PDARavova(a);
            TabPDBEnableButtons();
        });
    };
    action(m_btnClear, pdb::ActClear);
    action(m_btnClearAll, pdb::ActClearAll);
    action(m_btnGetUserDef, pdb::ActUserDefault);
    action(m_btnSetUserDef, pdb::ActSetUserDefault);
    action(m_btnGetFactDef, pdb::ActFactoryDefault);
    connect(m_btnAccessories, &QPushButton::clicked, this, &TTabPDB::accessoriesClicked);
    connect(m_chkViewPartList, &QCheckBox::toggled, this, &TTabPDB::viewPartListToggled);
}

// --- drawing -----------------------------------------------------------------------

void TTabPDB::PDARavova(int action, int position, bool live)
{
    // All changes go through here: engine, then refill, then refreshed, which the controller uses
    // to update its tool windows.
    m_cfg.PDARavova(action, position, live);
    refresh();
    emit refreshed(action);
}

void TTabPDB::refresh()
{
    // While m_filling is true, TabPDBComboSelectionChange ignores any selection signal the refill
    // causes.
    m_filling = true;
    fillSeriesList();
    {
        // The change handler of the formatted field keeps the other one in step.
        m_artNr->setText(m_cfg.articleNumberText());
    }
    m_totClass->setText(m_cfg.totalClass());
    for (int n = 1; n <= kRows; ++n)
        fillRow(n);
    m_filling = false;
    // Layout comes after the refill because row heights depend on the new box counts.
    PDBLayoutRows();
    // Buttons are re-checked only after TabPDBEnableButtons has allowed it, and not after
    // disableButtons.
    if (m_buttonsAllowed)
        TabPDBEnableButtons();
}

void TTabPDB::fillSeriesList()
{
    // Signals stay blocked while the list is rebuilt.
    const QSignalBlocker block(m_series);
    const std::vector<pdb::SeriesInfo> list = m_cfg.PDBListSeries();
    m_series->clear();
    for (const pdb::SeriesInfo& s : list)
        m_series->addItem(s.series + QStringLiteral("  ") + s.pumpTextLang, s.series);
    // An empty series value leaves nothing selected; findData also gives -1 when the series is no
    // longer in the list.
    m_series->setCurrentIndex(m_cfg.seriesListValue().isEmpty() ? -1 : m_series->findData(m_cfg.seriesListValue()));
    // The series can be changed only while the database is current.
    m_series->setEnabled(m_cfg.databaseCurrent());
}

void TTabPDB::fillRow(int n)
{
    Row& r = m_rows[std::size_t(n - 1)];
    const RowView& v = m_cfg.row(n);
    r.torva->setText(v.torvaMark);
    r.label->setText(v.label);
    r.label->setToolTip(v.label);
    r.image->setToolTip(v.infoTexts.join(QLatin1Char('\n')));
    r.classLabel->setText(v.classLabel);
    {
        const QSignalBlocker block(r.lock);
        r.lock->setChecked(v.lockTicked);
    }
    // The row type picks which widget is refilled. For other types, neither widget is refilled,
    // and PDBLayoutRows hides both.
    if (v.type == QLatin1Char('M'))
        fillCheckList(n);
    else if (v.type == QLatin1Char('S') || v.type == QLatin1Char('Z'))
        fillCombo(n);
}

void TTabPDB::fillCombo(int n)
{
    TPDBComboBox* combo = m_rows[std::size_t(n - 1)].combo;
    const RowView& v = m_cfg.row(n);
    const QSignalBlocker block(combo);
    combo->clear();
    const QString code = m_cfg.code();
    for (const pdb::ListEntry& e : v.entries) {
        QString shown;
        // In restored mode, the code column shows character n - 1 of the product code; for code
        // "AB3", row 2 shows "B" and row 5 shows "?". Otherwise the code comes from selInfos at
        // the entry's selIndex, and "?" is shown for a negative or out-of-range index or a null
        // code.
        if (m_cfg.restoredMode()) {
            shown = n <= code.size() ? QString(code.at(n - 1)) : QStringLiteral("?");
        } else if (e.selIndex < 0) {
            shown = QStringLiteral("?");
        } else {
            const auto& infos = m_cfg.selInfos(n);
            const auto i = std::size_t(e.selIndex);
            shown = i < infos.size() && !infos[i].code.isNull() ? QString(infos[i].code) : QStringLiteral("?");
        }
        combo->addItem(e.text);
        const int i = combo->count() - 1;
        combo->setItemData(i, true, TPDBComboBox::RoleHasEntry);
        combo->setItemData(i, shown, TPDBComboBox::RoleCode);
        combo->setItemData(i, e.classText, TPDBComboBox::RoleClass);
        combo->setItemData(i, e.invalid, TPDBComboBox::RoleInvalid);
        combo->setItemData(i, e.text, Qt::ToolTipRole);
    }
    // v.chosen may be -1, which leaves the combo without a current item.
    combo->setCurrentIndex(v.chosen);
    const pdb::ListEntry* chosen = v.chosenEntry();
    combo->setToolTip(chosen ? chosen->text : QString());
}

void TTabPDB::fillCheckList(int n)
{
    ThmCheckListBox* list = m_rows[std::size_t(n - 1)].checkList;
    const RowView& v = m_cfg.row(n);
    const QSignalBlocker block(list);
    list->clear();
    for (int k = 0; k < int(v.boxes.size()); ++k) {
        const pdb::CheckBoxItem& b = v.boxes[std::size_t(k)];
        list->addItemText(b.text);
        list->setChecked(k, b.ticked);
        list->setDisabled(k, !b.enabled);
        list->setItemData(k, b.selIndex);
    }
    // Red text when the row is marked so, otherwise an invalid QColor.
    list->setTextColor(v.redText ? QColor(Qt::red) : QColor());
    // The current row is set only when it lies within the list.
    if (v.currentBox >= 0 && v.currentBox < list->count())
        list->setCurrentRow(v.currentBox);
}

void TTabPDB::PDBLayoutRows()
{
    // The resizes below emit sectionResized and viewport resize events that call back into layout;
    // this guard turns those nested calls into no-ops.
    if (m_layingOut)
        return;
    m_layingOut = true;
    const int count = m_cfg.positionCount();
    std::array<int, kRows + 1> height{};
    std::array<int, kRows + 1> top{};
    int total = 0;
    bool anyInfo = false;
    for (int n = 1; n <= kRows; ++n) {
        const RowView& v = m_cfg.row(n);
        const QChar t = v.type;
        int h = 0;
        // Rows beyond positionCount, and "M" rows without boxes, get height 0. An "M" row with 3
        // boxes gets 3 * kCheckItemHeight + 4.
        if (n <= count) {
            if (t == QLatin1Char('S') || t == QLatin1Char('Z'))
                h = kRowHeight;
            else if (t == QLatin1Char('M'))
                h = v.boxes.empty() ? 0 : int(v.boxes.size()) * kCheckItemHeight + 4;
        }
        height[std::size_t(n)] = h;
        // top holds the running sum of heights, so zero-height rows take no space.
        top[std::size_t(n)] = total;
        total += h;
        // Info texts on any row, including rows beyond the position count, turn the info column
        // on.
        anyInfo = anyInfo || !v.infoTexts.isEmpty();
    }
    const int torvaW = kFixedColumn;
    // The titles come from the product database in the user's language; the
    // column is at least as wide as the longest of them.
    int labelW = m_labelWidth;
    // The label column never gets narrower than the width the user set in the header.
    for (int n = 1; n <= count && n <= kRows; ++n) {
        const QLabel& label = *m_rows[std::size_t(n - 1)].label;
        labelW = std::max(labelW, label.fontMetrics().horizontalAdvance(m_cfg.row(n).label) + label.indent() +
                                      2 * label.margin() + 2 * label.frameWidth() + 4);
    }
    const int infoW = anyInfo ? kInfoColumn : 0;
    const int classW = kFixedColumn;
    const int lockW = kFixedColumn;
    // The value column takes what remains of the viewport. With a 600 px viewport, 150 px labels
    // and no info column, it is 600 - 150 - 0 - 57 = 393, unless kMinValueColumn is larger.
    const int valueW = std::max(kMinValueColumn, m_scrollBox->viewport()->width() - labelW - infoW - 57);
    int x = 0;
    // Panels are placed left to right from x, each as tall as all rows together.
    auto place = [&](QWidget* panel, int w) {
        panel->setGeometry(x, 0, w, total);
        x += w;
    };
    place(m_panelTorva, torvaW);
    place(m_panelLabels, labelW);
    place(m_panelInfo, infoW);
    m_panelInfo->setVisible(infoW > 0);
    place(m_panelSelection, valueW);
    place(m_panelClass, classW);
    place(m_panelLocks, lockW);
    // The contents are sized here because the scroll area does not resize them; the scroll bars
    // follow this size.
    m_scrollContents->resize(x, total);

    m_header->resizeSection(0, torvaW);
    m_header->resizeSection(1, labelW);
    // The values' title stands over the information column too.
    m_header->resizeSection(2, infoW + valueW);
    m_header->resizeSection(3, classW);
    m_header->resizeSection(4, lockW);

    const bool current = m_cfg.databaseCurrent();
    for (int n = 1; n <= kRows; ++n) {
        Row& r = m_rows[std::size_t(n - 1)];
        const RowView& v = m_cfg.row(n);
        const int h = height[std::size_t(n)];
        const int y = top[std::size_t(n)];
        // Rows beyond the position count are treated as type space, which hides them.
        const QChar t = n <= count ? v.type : QChar(u' ');
        const bool shown = n <= count && h > 0 && t != QLatin1Char(' ');
        r.torva->setGeometry(0, y, torvaW, h);
        r.label->setGeometry(0, y, labelW, h);
        r.combo->setGeometry(0, y, valueW, h);
        r.checkList->setGeometry(0, y, valueW, h);
        r.classLabel->setGeometry(0, y, classW, h);
        r.lockLabel->setGeometry(0, y, lockW, h);
        // The lock box is at most 15 px tall and centred in the row.
        r.lock->setGeometry(2, y + std::max(0, (h - 15) / 2), lockW - 2, std::min(h, 15));
        r.image->move(0, y + 3);
        r.image->setVisible(n <= count && !v.infoTexts.isEmpty());
        r.torva->setVisible(shown);
        r.label->setVisible(shown);
        r.classLabel->setVisible(shown);
        r.lockLabel->setVisible(shown);
        r.checkList->setVisible(shown && t == QLatin1Char('M'));
        r.combo->setVisible(shown && (t == QLatin1Char('S') || t == QLatin1Char('Z')));
        r.lock->setVisible(shown && t != QLatin1Char('Z'));
        // Rows 1 and 2 are never editable, and no row is editable while the database is not
        // current.
        const bool editable = current && n > 2 && n <= count;
        r.image->setEnabled(true);
        r.torva->setEnabled(editable);
        r.label->setEnabled(editable);
        r.classLabel->setEnabled(editable);
        r.lockLabel->setEnabled(editable);
        // The engine knows more: a locked row or a "Z" row with one value
        // cannot be changed either.
        r.combo->setEnabled(editable && v.enabled);
        r.checkList->setEnabled(editable && v.enabled);
        r.lock->setEnabled(editable);
    }
    m_layingOut = false;
}

void TTabPDB::TabPDBEnableButtons()
{
    // From now on, every refresh re-checks the buttons.
    m_buttonsAllowed = true;
    const bool current = m_cfg.databaseCurrent();
    for (QPushButton* b : {m_btnUpdate, m_btnClear, m_btnClearAll, m_btnGetUserDef, m_btnSetUserDef, m_btnGetFactDef})
        b->setEnabled(current);
    // Undo needs unsaved changes, and Accessories needs none.
    const bool modified = current && m_cfg.PDBIsModified();
    m_btnUndo->setEnabled(modified);
    m_btnAccessories->setEnabled(current && !modified);
}

void TTabPDB::disableButtons()
{
    m_buttonsAllowed = false;
    for (QPushButton* b : {m_btnUpdate, m_btnUndo, m_btnClear, m_btnClearAll, m_btnGetUserDef, m_btnSetUserDef,
                           m_btnGetFactDef, m_btnAccessories})
        b->setEnabled(false);
}

void TTabPDB::showVersions(const QString& storedVersion, const QString& currentVersion, const QString& directory,
                           bool oldVersion)
{
    m_productPdbVer->setText(storedVersion);
    m_pdbVer->setText(currentVersion);
    m_pdbPath->setText(directory);
    m_pdbPath->setToolTip(directory);
    m_oldVersion->setVisible(oldVersion);
}

bool TTabPDB::isModified() const
{
    return m_cfg.PDBIsModified();
}

void TTabPDB::setViewPartListChecked(bool checked)
{
    // Blocked so that ticking from code does not emit viewPartListToggled and re-run ViewPartList.
    const QSignalBlocker block(m_chkViewPartList);
    m_chkViewPartList->setChecked(checked);
}

QString TTabPDB::GetPDBInfo(QChar separator, bool transpose) const
{
    QStringList lines;
    for (int n = 1; n <= kRows; ++n) {
        const Row& r = m_rows[std::size_t(n - 1)];
        // Rows hidden by layout are skipped. Each other row gives "label, separator, value"; a
        // check list gives its ticked texts joined by ", ". With a tab separator, a label "Size"
        // with value "Large" gives "Size\tLarge", and a newline follows the last line when there
        // are lines.
        if (!r.label || !r.combo || !r.checkList || r.label->isHidden())
            continue;
        if (!r.combo->isHidden()) {
            lines << r.label->text() + separator + r.combo->currentText();
        } else if (!r.checkList->isHidden()) {
            QStringList ticked;
            for (int k = 0; k < r.checkList->count(); ++k)
                if (r.checkList->Checked(k))
                    ticked << r.checkList->itemText(k);
            lines << r.label->text() + separator + ticked.join(QStringLiteral(", "));
        }
    }
    QString text = lines.join(QLatin1Char('\n'));
    if (!lines.isEmpty())
        text += QLatin1Char('\n');
    return transpose ? TransposeText(text) : text;
}

void TTabPDB::copySelection(bool transpose)
{
    QApplication::clipboard()->setText(GetPDBInfo(QLatin1Char('\t'), transpose));
}

// --- handlers ----------------------------------------------------------------------

void TTabPDB::TabPDBSelectionProductsClick(int index)
{
    // The series code stored as item data is written, not the shown text.
    m_cfg.setSeriesListValue(index >= 0 ? m_series->itemData(index).toString() : QString());
    PDARavova(pdb::ActSeriesChanged);
    TabPDBEnableButtons();
}

void TTabPDB::TabPDBComboSelectionChange(int n)
{
    // Selection signals raised during refresh are ignored.
    if (m_filling)
        return;
    Row& r = m_rows[std::size_t(n - 1)];
    // "M" rows already wrote their tick in the clickCheck handler; only combo rows pass a chosen
    // index.
    if (m_cfg.row(n).type != QLatin1Char('M'))
        m_cfg.chooseEntry(n, r.combo->currentIndex());
    PDARavova(pdb::ActValueChanged, n);
    TabPDBEnableButtons();
}

void TTabPDB::TabPDBCheckBoxClick(int n)
{
    m_cfg.setLockTicked(n, m_rows[std::size_t(n - 1)].lock->isChecked());
    PDARavova(pdb::ActLockChanged, n);
    TabPDBEnableButtons();
}

void TTabPDB::TabPDBComboSelectionDropDown(int n)
{
    // Runs as the combo's beforePopup, so the engine can go live before the list is shown.
    PDARavova(pdb::ActGoLiveIfRestored, n);
}

void TTabPDB::TabPDBEditArtNrOnChange(const QString& text)
{
    // For example, "12.345.6" becomes "123456".
    m_artNrNoDots->setText(QString(text).remove(QLatin1Char('.')));
}

void TTabPDB::TabPDBEditArtNrNoDotsKeyPress()
{
    const QString typed = m_artNrNoDots->text();
    {
        // Blocked so the typed text is not written back to the field the user is typing in.
        const QSignalBlocker block(m_artNr);
        m_artNr->setText(typed);
    }
    m_cfg.setArtNrText(typed);
    PDARavova(pdb::ActArticleNumber);
    TabPDBEnableButtons();
}

void TTabPDB::TabPDBEditArtNrKeyPress()
{
    m_cfg.setArtNrText(m_artNr->text());
    PDARavova(pdb::ActArticleNumber);
    TabPDBEnableButtons();
}

void TTabPDB::TabPDBHeaderSectionResize(int section, int oldSize, int newSize)
{
    Q_UNUSED(oldSize);
    // Only the label column is handled, and changes made by the layout itself are ignored.
    if (m_layingOut || section != 1)
        return;
    // Widths are clamped to 50 to 400 px. Dragging to 30 sets the section to 50, which re-enters
    // this handler with 50 and lays out from there, so this call returns at once.
    const int clamped = std::clamp(newSize, 50, 400);
    if (clamped != newSize) {
        m_header->resizeSection(1, clamped);
        return;
    }
    m_labelWidth = clamped;
    // With a product code, the engine relays out through ActRelayout, which also refreshes;
    // without one, only the layout is redone.
    if (!m_cfg.code().isEmpty())
        PDARavova(pdb::ActRelayout);
    else
        PDBLayoutRows();
}

void TTabPDB::TabPDBScrollBoxSelectionsResize()
{
    if (m_layingOut)
        return;
    if (!m_cfg.code().isEmpty())
        PDARavova(pdb::ActRelayout);
    else
        PDBLayoutRows();
}

bool TTabPDB::eventFilter(QObject* watched, QEvent* event)
{
    // A resize of the scroll viewport recomputes the value column width.
    if (watched == m_scrollBox->viewport() && event->type() == QEvent::Resize)
        TabPDBScrollBoxSelectionsResize();
    if (event->type() == QEvent::MouseButtonDblClick) {
        // A double click on a row's icon emits that row only while the icon is visible; the event
        // is consumed either way.
        for (int n = 1; n <= kRows; ++n)
            if (watched == m_rows[std::size_t(n - 1)].image) {
                if (m_rows[std::size_t(n - 1)].image->isVisible())
                    emit infoImageDoubleClicked(n);
                return true;
            }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kiro
