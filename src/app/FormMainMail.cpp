// The Project menu's mail commands: an item, or a project's purchase orders
// to their suppliers, as a transfer file attached to a message.

#include "app/FormMain.h"

#include "app/ui/InputText.h"
#include "core/AppContext.h"

#include "core/Messages.h"
#include "core/MsgFormat.h"
#include "core/Progress.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Field.h"
#include "db/Query.h"
#include "platform/ThmMAPI.h"
#include "tree/NodeInfo.h"
#include "tree/TreeFunctions.h"
#include "tree/transfer/DumpFile.h"
#include "tree/transfer/DumpFileDocument.h"

#include <QApplication>
#include <QDir>

namespace kiro {

namespace {

// The name a mail client gets to see: a compose argument of one common
// client breaks on ', , and ;, so they give way to underscores (the file is
// still recognised by its extension and header).
QString mailSafeCaption(QString caption)
{
    for (QChar& c : caption) {
        if (c == u'\'' || c == u',' || c == u';')
            c = u'_';
    }
    return caption;
}

bool mailShowDialog()
{
    return !settings().isOpen() || settings().file().readBool(QStringLiteral("Mail"), QStringLiteral("ShowDialog"), true);
}

// The transfer file a message carries. The compose window's client reads it
// after the call has returned, so it goes to a folder of its own that
// start-up clears. Empty when it could not be written (the user was told).
QString writeOutgoingFile(TFormData& data, int kind, const QString& id, const QString& caption)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString file;
    try {
        file = CreateKIROFile(data, kind, id, mailSafeCaption(caption), NewOutgoingMailFolder());
    } catch (const TDumpFileError& e) {
        QApplication::restoreOverrideCursor();
        MsgOK(e.message());
        return {};
    }
    QApplication::restoreOverrideCursor();
    return file;
}

// A transfer file sent only over SMTP is read by nobody later.
void removeOutgoingFile(const QString& file)
{
    QDir(QFileInfo(file).absolutePath()).removeRecursively();
}

// The sender when [Mail] From is empty: the logged-on user's own address.
QString userFromAddress(TFormData& data)
{
    db::Dataset& users = data.table(QStringLiteral("TableUsers"));
    if (!users.isActive())
        return {};
    const QString id = app().currentUserID();
    const QString address = users.lookup(QStringLiteral("ID"), id, QStringLiteral("EMail1")).toString().trimmed();
    if (address.isEmpty())
        return {};
    const QString name = users.lookup(QStringLiteral("ID"), id, QStringLiteral("Name")).toString().trimmed();
    return name.isEmpty() ? address : QStringLiteral("%1 <%2>").arg(name, address);
}

} // namespace

ThmMAPI& TFormMain::mapiMain()
{
    if (!m_mapiMain) {
        m_mapiMain = new ThmMAPI(this);
        m_mapiMain->setPasswordPrompt(
            [](const QString& prompt, QString& password) { return InputPassword(prompt, password); });
    }
    // Read at every command: the options dialog may have changed them.
    m_mapiMain->setSmtp(ReadSmtpSettings(m_data ? userFromAddress(*m_data) : QString()));
    return *m_mapiMain;
}


void TFormMain::ProjectSendAsEmail()
{
    QTreeWidgetItem* node = selectedNode();
    const int kind = NodeKindOf(node);
    auto* info = NodeInfoAs<TItemInfo>(node);
    if (!m_data || !info || (kind != NodeKindProject && kind != NodeKindProduct && kind != NodeKindAccessory))
        return;
    if (!PostPendingEdits())
        return;
    const QString caption = node->text(0);
    const QString file = writeOutgoingFile(*m_data, kind, info->ID, caption);
    if (file.isEmpty())
        return;
    ThmMAPI& mapi = mapiMain();
    if (!mapi.loggedOn() && !mapi.Logon())
        return;
    const char* what = kind == NodeKindProject ? "Project" : kind == NodeKindProduct ? "Product" : "Accessory";
    // Nothing of an earlier message (a supplier's address) goes with this one.
    mapi.Recipients = {};
    mapi.Attachments = {file};
    mapi.Subject = QStringLiteral("KIRO - %1: %2").arg(QString::fromLatin1(what), caption);
    mapi.Message = {QStringLiteral(" ")};
    mapi.Options.ShowDialog = true;
    mapi.Send();
}

void TFormMain::ProjectSendPurchaseOrder()
{
    QTreeWidgetItem* node = selectedNode();
    auto* info = NodeInfoAs<TItemInfo>(node);
    if (!m_data || !info || NodeKindOf(node) != NodeKindProject || !PostPendingEdits())
        return;
    // The suppliers in the order of their first purchase order, each once.
    QStringList suppliers;
    {
        db::Query q(m_data->database(QStringLiteral("DatabaseProjects")),
                    QStringLiteral("SELECT Supplier FROM PurchaseOrders WHERE ProjectID = :id ORDER BY rowid"));
        q.bindValue(QStringLiteral("id"), info->ID);
        for (q.open(); !q.eof(); q.next()) {
            const QString supplier = q.field(0).asString().toUpper();
            if (!suppliers.contains(supplier))
                suppliers << supplier;
        }
    }
    if (suppliers.isEmpty())
        return;
    const QString caption = node->text(0);
    const QString file = writeOutgoingFile(*m_data, NodeKindProject, info->ID, caption);
    if (file.isEmpty())
        return;
    ThmMAPI& mapi = mapiMain();
    if (!mapi.loggedOn() && !mapi.Logon())
        return;
    QStringList sent;
    bool composed = false;
    // The panel names the supplier being sent to; it goes on every way out.
    struct HideOnExit {
        ~HideOnExit() { HideProgress(); }
    } hideOnExit;
    for (qsizetype i = 0; i < suppliers.size(); ++i) {
        const QString& supplier = suppliers.at(i);
        ShowProgress(QStringLiteral("Sending the purchase order to %s ..."), {supplier},
                     static_cast<int>(i * 100 / suppliers.size()));
        QString address;
        db::Query q(m_data->database(QStringLiteral("DatabaseAddress")),
                    QStringLiteral("SELECT EMail1 FROM Suppliers WHERE ID = :id"));
        q.bindValue(QStringLiteral("id"), supplier);
        q.open();
        if (!q.eof())
            address = q.field(0).asString().trimmed();
        mapi.Recipients = {};
        mapi.Recipients.Receiver = address.isEmpty() ? QStringList{} : QStringList{address};
        mapi.Attachments = {file};
        mapi.Subject = QStringLiteral("KIRO - Purchase order (%1): %2").arg(supplier, caption);
        mapi.Message = {QStringLiteral(" ")};
        mapi.Options.ShowDialog = mailShowDialog();
        const bool ok = mapi.Send();
        composed = composed || (ok && !mapi.lastSentDirectly());
        if (!ok) {
            if (!composed)
                removeOutgoingFile(file);
            // Said plainly, so that nobody sends the same order twice.
            MsgOK(QStringLiteral("Sending the purchase orders stopped at %s. Sent before it: %s."),
                  {supplier, sent.isEmpty() ? QStringLiteral("-") : sent.join(QStringLiteral(", "))});
            return;
        }
        sent << supplier;
    }
    if (!composed)
        removeOutgoingFile(file);
}

} // namespace kiro
