/*
 * Implements the widget-based interaction service. Messages go to a TDlgMsg owned by the active
 * window, plain notices to a QMessageBox, and file choices to a QFileDialog set up from the
 * request. Each of the three methods runs its dialog through the virtual execDialog(). The free
 * ExecDialog() routes other code's dialogs through the same hook when the installed interaction is
 * a DialogService, so a subclass overriding execDialog sees every modal dialog.
 */
#include "app/ui/DialogService.h"

#include "app/ui/Msg.h"
#include "app/ui/Translate.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace kiro {

int DialogService::showMessage(const MessageRequest& request)
{
    QWidget* owner = QApplication::activeWindow();
    TDlgMsg dialog(owner);
    // The caption is taken from the window that will own the box; with no active window it stays
    // empty.
    dialog.setup(owner ? owner->windowTitle() : QString(), request.text, request.buttons, request.defaultCode);
    // The key the caller named, for whoever needs to know which message this is.
    dialog.setProperty("messageKey", request.key);
    // Translation runs after setup(), so the buttons it created under names such as BtnOK get the
    // language's captions.
    TranslateForm(dialog);
    return execDialog(dialog);
}

void DialogService::showPlainMessage(const QString& text)
{
    QWidget* owner = QApplication::activeWindow();
    // Unlike showMessage, this falls back to the application name for the caption when no window
    // is active.
    QMessageBox box(QMessageBox::Information, owner ? owner->windowTitle() : QApplication::applicationName(), text,
                    QMessageBox::Ok, owner);
    box.setObjectName(QStringLiteral("PlainMessage"));
    execDialog(box);
}

QStringList DialogService::chooseFiles(const FileRequest& request)
{
    QFileDialog dialog(QApplication::activeWindow(), request.caption, request.directory, request.filter);
    dialog.setObjectName(QStringLiteral("FileDialog"));
    switch (request.kind) {
    case FileRequest::Kind::OpenFile:
        // With mustExist false the user may type a name that does not exist yet.
        dialog.setFileMode(request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        break;
    case FileRequest::Kind::OpenFiles:
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        break;
    case FileRequest::Kind::SaveFile:
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        break;
    case FileRequest::Kind::Directory:
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    if (!request.defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(request.defaultSuffix);
    // Cancelling yields an empty list.
    if (execDialog(dialog) != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

int DialogService::execDialog(QDialog& dialog)
{
    return dialog.exec();
}

int ExecDialog(QDialog& dialog)
{
    // The service's hook is used only when the installed interaction is a DialogService; any other
    // Interaction gets a direct exec().
    if (auto* service = dynamic_cast<DialogService*>(&interaction()))
        return service->execDialog(dialog);
    return dialog.exec();
}

} // namespace kiro
