/*
 * Lets the user tick accessories: setTexts fills a headerless one-column check list with one line
 * per text, and after the dialog closes, tickedIndexes reports which lines were ticked by their
 * positions in the list that was passed in.
 */
#include "pdb/widgets/DlgSelAcc.h"

#include "app/ui/Translate.h"
#include "controls/ThmCheckListBox.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace kiro {

TDlgSelAcc::TDlgSelAcc(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("DlgSelAcc"));
    setWindowTitle(QStringLiteral("Select accessories"));
    resize(320, 260);
    auto* layout = new QVBoxLayout(this);
    m_list = new ThmHeaderCheckListBox(this);
    m_list->setObjectName(QStringLiteral("DlgSelAccList"));
    m_list->setShowHeader(false);
    // A single untitled section, 250 wide.
    m_list->setSections({{QString(), 250, Qt::AlignLeft}});
    layout->addWidget(m_list, 1);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("DlgSelAccBtnOK"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("DlgSelAccBtnCancel"));
    QPushButton* help = buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole);
    help->setObjectName(QStringLiteral("DlgSelAccBtnHelp"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Help opens the help without closing the dialog.
    connect(buttons, &QDialogButtonBox::helpRequested, this, [] { OpenHelp(); });
}

void TDlgSelAcc::setTexts(const QStringList& texts)
{
    // Earlier lines and ticks are dropped, so indexes always refer to the latest list.
    m_list->clear();
    for (const QString& t : texts)
        m_list->addItemText(t);
}

QList<int> TDlgSelAcc::tickedIndexes() const
{
    QList<int> out;
    // Indexes come in ascending order; with nothing ticked the list is empty.
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->Checked(i))
            out << i;
    return out;
}

} // namespace kiro
