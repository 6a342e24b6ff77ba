/*
 * Shows the candidate alternatives of a product or accessory in a read-only grid over the caller's
 * data source, with OK, Cancel and Help buttons. Nothing is copied out: the choice is whichever
 * row is current in that source when the dialog is accepted, either by OK or by a double click.
 */
#include "tree/pages/DlgAltProdAcc.h"

#include "app/ui/Translate.h"
#include "controls/ThmDBGrid.h"
#include "tree/pages/GridBehaviour.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace kiro {

namespace {

QString s(const char* text)
{
    return QString::fromLatin1(text);
}

} // namespace

TDlgAltProdAcc::TDlgAltProdAcc(db::DataSource& candidates, QWidget* parent)
    : QDialog(parent)
    , m_grid(new ThmDBGrid(this))
{
    setObjectName(s("DlgAltProdAcc"));
    setWindowTitle(s("Select alternative product"));
    auto* layout = new QVBoxLayout(this);

    m_grid->setObjectName(s("DlgAltProdAccGrid"));
    // Whole-row selection, with editing and tab movement off, so the grid can only move the
    // current record.
    m_grid->setOptions((ThmDBGrid::defaultOptions() | ThmDBGrid::Option::RowSelect) &
                       ~(ThmDBGrid::Option::Editing | ThmDBGrid::Option::Tabs));
    m_grid->setReadOnly(true);
    m_grid->setColumns({PageColumn(s("Tag"), QString(), true, 80), PageColumn(s("Name"), QString(), true, 160),
                        PageColumn(s("Description"), QString(), true, 220),
                        PageColumn(s("Class"), QString(), true, 50)});
    // The grid moves the record of the caller's own source, which is where GridAlternate reads the
    // chosen ID after acceptance.
    m_grid->setDataSource(&candidates);
    m_grid->setMinimumSize(540, 260);
    layout->addWidget(m_grid);
    // A double click on a row chooses it.
    connect(m_grid, &ThmDBGrid::doubleClicked, this, &QDialog::accept);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QDialogButtonBox::Ok)->setObjectName(s("BtnOK"));
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(s("BtnCancel"));
    QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
    help->setObjectName(s("BtnHelp"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [] { OpenHelp(); });
    layout->addWidget(buttons);
}

} // namespace kiro
