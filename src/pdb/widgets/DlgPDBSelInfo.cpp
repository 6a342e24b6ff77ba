/*
 * Shows, in a read-only pale-yellow memo, the info texts of each selection row of the tab's
 * configurator, each group headed by that row's label caption in upper case. The memo is rebuilt
 * every time the dialog is shown, and infoText hands back whatever the memo currently holds.
 */
#include "pdb/widgets/DlgPDBSelInfo.h"

#include "core/Messages.h"
#include "pdb/PDB.h"
#include "pdb/widgets/TabPDB.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace kiro {

TdlgPDBSelInfo::TdlgPDBSelInfo(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgPDBSelInfo"));
    setWindowTitle(QStringLiteral("Selection information"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setModal(false);
    resize(420, 300);
    auto* layout = new QVBoxLayout(this);
    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("mmoInfoSel"));
    m_memo->setReadOnly(true);
    QPalette p = m_memo->palette();
    p.setColor(QPalette::Base, QColor(255, 255, 225));
    m_memo->setPalette(p);
    layout->addWidget(m_memo);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_print = new QPushButton(QStringLiteral("&Print"), this);
    m_print->setObjectName(QStringLiteral("BtnPrint"));
    m_print->setVisible(false);
    buttons->addWidget(m_print);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("BtnOK"));
    ok->setDefault(true);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void TdlgPDBSelInfo::UpdateInfoList()
{
    // Without a tab the memo keeps whatever it showed before.
    if (!m_tab)
        return;
    try {
        QStringList lines;
        const pdb::PDBConfigurator& cfg = m_tab->configurator();
        // Rows are numbered from 1 up to TTabPDB::kRows inclusive; a row without info texts adds
        // nothing, not even a heading.
        for (int n = 1; n <= TTabPDB::kRows; ++n) {
            const QStringList& texts = cfg.row(n).infoTexts;
            if (texts.isEmpty())
                continue;
            const QLabel* label = m_tab->rowLabel(n);
            const QString caption = label ? label->text().trimmed().toUpper() : QString();
            // A missing label, or one whose text is blank, gives a generic heading: row 3 becomes
            // "Selection position 3".
            lines << (caption.isEmpty() ? QStringLiteral("Selection position %1").arg(n) : caption);
            lines << texts;
        }
        // Headings and texts go one per line; when no row has texts the memo is emptied.
        m_memo->setPlainText(lines.join(QLatin1Char('\n')));
    } catch (const std::exception& e) {
        // Any standard exception while gathering is shown to the user, and the memo keeps its
        // previous text.
        MsgOK(QString::fromUtf8(e.what()));
    }
}

QString TdlgPDBSelInfo::infoText() const
{
    return m_memo->toPlainText();
}

void TdlgPDBSelInfo::showEvent(QShowEvent* event)
{
    // Runs before the base show so the memo is already filled when the dialog first appears.
    UpdateInfoList();
    QDialog::showEvent(event);
}

} // namespace kiro
