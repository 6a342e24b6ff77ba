/*
 * Builds the small modal input dialogs from plain widgets at the moment they are needed: a
 * one-line entry below a read-only prompt, and a choice from a list. Both are parented to the
 * active window and named so that TranslateForm can give their buttons the language's captions.
 * Both run through ExecDialog, so a replaced dialog hook also answers them. The caller's value is
 * written only when the dialog is accepted.
 */
#include "app/ui/InputText.h"

#include "app/ui/DialogService.h"
#include "app/ui/Translate.h"
#include "core/AppContext.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kiro {

namespace {

QDialogButtonBox* okCancel(QDialog& dialog)
{
    auto* buttons = new QDialogButtonBox(&dialog);
    // The names BtnOK and BtnCancel match TDlgMsg's buttons, so lookup by name gives them the same
    // texts as the message box buttons.
    buttons->addButton(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("BtnOK"));
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("BtnCancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return buttons;
}

bool inputLine(const QString& prompt, QString& value, QLineEdit::EchoMode echo)
{
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("DlgInput"));
    dialog.setWindowTitle(app().applicationTitle());
    auto* layout = new QVBoxLayout(&dialog);
    // The prompt is a read-only, unfocusable text edit rather than a label, so a long prompt wraps
    // and scrolls within a fixed height of three lines plus 8 pixels.
    auto* text = new QPlainTextEdit(prompt, &dialog);
    text->setObjectName(QStringLiteral("Prompt"));
    text->setReadOnly(true);
    text->setFrameShape(QFrame::NoFrame);
    text->setFocusPolicy(Qt::NoFocus);
    text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    text->setFixedHeight(text->fontMetrics().lineSpacing() * 3 + 8);
    auto* edit = new QLineEdit(value, &dialog);
    edit->setObjectName(QStringLiteral("Input"));
    edit->setMinimumWidth(320);
    edit->setEchoMode(echo);
    layout->addWidget(text);
    layout->addWidget(edit);
    QDialogButtonBox* buttons = okCancel(dialog);
    QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
    help->setObjectName(QStringLiteral("BtnHelp"));
    // Help opens the general help page, whatever the prompt is about.
    QObject::connect(help, &QPushButton::clicked, &dialog, [] { OpenHelp(); });
    layout->addWidget(buttons);
    // Translation comes after every button exists, so Help is translated too; the edit then gets
    // focus with its text selected, so typing replaces the old value.
    TranslateForm(dialog);
    edit->selectAll();
    edit->setFocus();
    if (ExecDialog(dialog) != QDialog::Accepted)
        return false;
    value = edit->text();
    return true;
}

} // namespace

bool InputText(const QString& prompt, QString& value)
{
    return inputLine(prompt, value, QLineEdit::Normal);
}

bool InputPassword(const QString& prompt, QString& value)
{
    return inputLine(prompt, value, QLineEdit::Password);
}

bool ChooseItem(const QString& caption, const QString& prompt, const QStringList& items, QString& chosen)
{
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("DlgChooseItem"));
    dialog.setWindowTitle(caption);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(prompt, &dialog);
    label->setObjectName(QStringLiteral("DlgChooseItemPrompt"));
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("DlgChooseItemList"));
    list->addItems(items);
    const int current = items.indexOf(chosen);
    // The list starts on the caller's current choice. When that choice is not among the items, it
    // starts on the first item, or on none when the list is empty.
    list->setCurrentRow(current >= 0 ? current : 0);
    layout->addWidget(label);
    layout->addWidget(list);
    QDialogButtonBox* buttons = okCancel(dialog);
    layout->addWidget(buttons);
    // A double click accepts with the clicked item already current.
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    TranslateForm(dialog);
    // An empty list has no current item, so even OK returns false there.
    if (ExecDialog(dialog) != QDialog::Accepted || !list->currentItem())
        return false;
    chosen = list->currentItem()->text();
    return true;
}

} // namespace kiro
