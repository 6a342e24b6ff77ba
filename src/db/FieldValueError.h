#pragma once

#include "db/DatabaseError.h"

#include <QString>
#include <QVariantList>

namespace kiro::db {

// A value that a field refuses: text that is no number, no date, or a number
// the rules of the field do not allow. It keeps what the user needs to be
// told apart from the engine's own wording: the value as given, the reason
// as a key of the message table (two %s: the value, then the name of the
// field as the user sees it) and, once a control has added it, that name.
// message() is the English text, with the internal field name only while no
// caption is known.
class FieldValueError : public DatabaseError {
public:
    FieldValueError(const QString& fieldName, const QString& value, const QString& reasonKey,
                    const QString& caption = QString())
        : DatabaseError(compose(reasonKey, value, caption.isEmpty() ? fieldName : caption))
        , m_fieldName(fieldName)
        , m_value(value)
        , m_reasonKey(reasonKey)
        , m_caption(caption)
    {}

    const QString& fieldName() const noexcept { return m_fieldName; }
    const QString& value() const noexcept { return m_value; }
    const QString& reasonKey() const noexcept { return m_reasonKey; }
    // Empty until the control that took the value names the field.
    const QString& caption() const noexcept { return m_caption; }

    // The same refusal, naming the field by the caption the user sees; a
    // caption already there stays (the innermost control knows best).
    FieldValueError withCaption(const QString& caption) const
    {
        return FieldValueError(m_fieldName, m_value, m_reasonKey, m_caption.isEmpty() ? caption : m_caption);
    }

    // The arguments of the reason: the value, then the caption (the field's
    // name while there is none).
    QVariantList messageArgs() const { return {m_value, m_caption.isEmpty() ? m_fieldName : m_caption}; }

    // The reasons the engine gives itself.
    static QString notANumber() { return QStringLiteral("'%s' is not a number. Enter a number in '%s'."); }
    static QString notADate() { return QStringLiteral("'%s' is not a date. Enter a date in '%s'."); }
    static QString outOfRange() { return QStringLiteral("'%s' is too large a number for '%s'."); }
    static QString notAValue() { return QStringLiteral("'%s' is not a valid value for '%s'."); }

private:
    static QString compose(const QString& reasonKey, const QString& value, const QString& name)
    {
        QString text = reasonKey;
        for (const QString& arg : {value, name}) {
            const qsizetype at = text.indexOf(QLatin1String("%s"));
            if (at < 0)
                break;
            text.replace(at, 2, arg);
        }
        return text;
    }

    QString m_fieldName;
    QString m_value;
    QString m_reasonKey;
    QString m_caption;
};

} // namespace kiro::db
