/*
 * Keeps the active language and the translation lookup in function-local statics, and turns
 * message keys into shown dialogs. MsgText looks a key up in the active language and falls back to
 * the key itself; MsgDialog fills in arguments with formatMessage and hands the request to the
 * installed Interaction, whose answer is the returned button code. The wrappers differ only in
 * their buttons and default.
 */
#include "core/Messages.h"

#include "core/Interaction.h"
#include "core/MsgFormat.h"

namespace kiro {

namespace {

QString& activeLanguage()
{
    static QString language;
    return language;
}

MessageLookup& lookup()
{
    static MessageLookup instance;
    return instance;
}

} // namespace

QString GetActiveLanguage()
{
    return activeLanguage();
}

void SetActiveLanguage(const QString& language)
{
    activeLanguage() = language;
}

void setMessageLookup(MessageLookup fn)
{
    lookup() = std::move(fn);
}

QString MsgText(const QString& key)
{
    QString result = key;
    QString language = GetActiveLanguage();
    // With no language set yet, the lookup is asked for the "UK" column.
    if (language.isEmpty())
        language = QStringLiteral("UK");
    if (lookup()) {
        try {
            // An empty optional keeps the key; an empty string replaces it, so an empty
            // translation shows empty.
            if (std::optional<QString> text = lookup()(key, language))
                result = *text;
        } catch (...) {
            // A closed or broken message table must not stop the message
            // itself: the key is shown instead.
        }
    }
    return result;
}

int MsgDialog(const QString& key, const QVariantList& args, int defaultCode, const QList<int>& buttons)
{
    MessageRequest request;
    request.key = key;
    // formatMessage throws on arguments that do not fit, before showMessage is called.
    request.text = formatMessage(MsgText(key), args);
    request.defaultCode = defaultCode;
    request.buttons = buttons;
    return interaction().showMessage(request);
}

int MsgOK(const QString& key, const QVariantList& args)
{
    return MsgDialog(key, args, MsgCodeOK, {MsgCodeOK});
}

int MsgYesNo(const QString& key, const QVariantList& args)
{
    return MsgDialog(key, args, MsgCodeYes, {MsgCodeYes, MsgCodeNo});
}

int MsgNoYes(const QString& key, const QVariantList& args)
{
    // Same buttons as MsgYesNo, but Return answers No.
    return MsgDialog(key, args, MsgCodeNo, {MsgCodeYes, MsgCodeNo});
}

int MsgYesNoCancel(const QString& key, const QVariantList& args)
{
    return MsgDialog(key, args, MsgCodeYes, {MsgCodeYes, MsgCodeNo, MsgCodeCancel});
}

int MsgNoYesCancel(const QString& key, const QVariantList& args)
{
    return MsgDialog(key, args, MsgCodeNo, {MsgCodeYes, MsgCodeNo, MsgCodeCancel});
}

void ShowPlainMessage(const QString& text)
{
    interaction().showPlainMessage(text);
}

} // namespace kiro
