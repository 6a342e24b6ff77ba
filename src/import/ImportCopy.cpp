/*
 * Carries out an import. It first matches the field map to the destination's fields, then either
 * converts the first source rows for a preview or copies every source row inside one destination
 * transaction. resolveSlots runs first on both paths and turns each map entry into a slot holding
 * the destination field, the source field name and a key flag. convert applies the definition's
 * tokens to text and hands the value to convertForField, whose ImportError becomes the reason in
 * CopyError. run leaves its outcome in m_error and m_copied.
 */
#include "import/ImportCopy.h"

#include "data/FormData.h"

namespace kiro::import {

// Each destination field takes the first source field with the same name, ignoring case, and the
// result follows destination order. For example, destination [ID, Name] and source [name, id, Id]
// give (ID, id) and (Name, name).
FieldMap mapEqualNames(const QStringList& destinationFields, const QStringList& sourceFields)
{
    FieldMap map;
    for (const QString& dest : destinationFields) {
        for (const QString& source : sourceFields) {
            if (source.compare(dest, Qt::CaseInsensitive) == 0) {
                map.append({dest, source});
                break;
            }
        }
    }
    return map;
}

// Without a destination field, the message is only the row label and the reason. The value is cut
// to 80 characters, the first letter is capitalised and a final period is added. For example, "row
// 5" with "a value is required" gives "Row 5: a value is required.".
QString CopyError::message() const
{
    QString text;
    if (destinationField.isEmpty())
        text = QStringLiteral("%1: %2").arg(rowLabel, reason);
    else
        text = QStringLiteral("%1, destination field %2 from source field %3 (value \"%4\"): %5")
                   .arg(rowLabel, destinationField, sourceField, value.left(80), reason);
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text + QStringLiteral("\nNothing was imported.");
}

ImportCopy::ImportCopy(IDataSource& source, IDataDestination& destination, FieldMap map, QStringList keyFields)
    : m_source(source)
    , m_destination(destination)
    , m_map(std::move(map))
    , m_keyFields(std::move(keyFields))
{
}

// Matching ignores case, and the key flag is tested against the destination's own spelling of the
// name. A map entry with no destination field records the error in m_error and throws, leaving
// m_slots partly filled.
void ImportCopy::resolveSlots()
{
    m_slots.clear();
    const QList<DestField> fields = m_destination.fields();
    for (const auto& [dest, source] : m_map) {
        const auto it = std::find_if(fields.cbegin(), fields.cend(), [&](const DestField& f) {
            return f.name.compare(dest, Qt::CaseInsensitive) == 0;
        });
        if (it == fields.cend()) {
            m_error = {QStringLiteral("the field map"), {}, {}, {},
                       QStringLiteral("the destination has no field %1").arg(dest)};
            throw ImportError(m_error.message());
        }
        m_slots.append({*it, source, m_keyFields.contains(it->name, Qt::CaseInsensitive)});
    }
}

QVariant ImportCopy::convert(const Slot& slot, const ImportValue& raw, bool* cut, bool forPreview) const
{
    ImportValue v = raw;
    // Marks a value that received an identifier; it is then converted with cutting forbidden, like
    // a key field.
    bool fresh = false;
    if (v.kind == ImportValue::Kind::Text) {
        QString text = v.value.toString();
        if (text.contains(lineBreakToken()))
            text.replace(lineBreakToken(), QStringLiteral("\r\n"));
        if (text.contains(identifierToken())) {
            fresh = true;
            QString out;
            // Splitting yields one more part than there are tokens, so an identifier goes between
            // each pair of neighbouring parts. For example, "A", token, "B" gives parts [A, B] and
            // the result A + identifier + B.
            const QStringList parts = text.split(identifierToken());
            for (qsizetype i = 0; i < parts.size(); ++i) {
                if (i > 0)
                    out += forPreview ? QStringLiteral("(new identifier)") : TFormData::SetUniqueID();
                out += parts[i];
            }
            text = out;
            if (forPreview) {
                // The preview shows the placeholder but checks the real width.
                const QString probe = parts.join(QString(33, QLatin1Char('X')));
                // Each token is replaced by 33 X characters for this check, and the converted
                // result is discarded. Only a thrown ImportError matters, and the preview shows it
                // as the cell's error.
                convertForField(ImportValue::text(probe), slot.field, true, nullptr);
                // The placeholder text is returned as is, whatever the field's type.
                return text;
            }
        }
        v = ImportValue::text(text);
    }
    return convertForField(v, slot.field, slot.key || fresh, cut);
}

// A field map that does not fit the destination gives an empty preview. Errors are caught cell by
// cell, so one bad value does not hide the rest of the row.
QList<PreviewRow> ImportCopy::preview(int rows)
{
    QList<PreviewRow> result;
    try {
        resolveSlots();
    } catch (const ImportError&) {
        return result;
    }
    m_source.first();
    for (int n = 0; n < rows && !m_source.atEnd(); ++n) {
        PreviewRow row;
        row.rowLabel = m_source.rowLabel();
        for (const Slot& slot : m_slots) {
            PreviewCell cell;
            try {
                const ImportValue raw = m_source.value(slot.sourceField);
                bool cut = false;
                const QVariant v = convert(slot, raw, &cut, true);
                // Dates use ImportValue's text form, which is the date alone at midnight, and
                // booleans show as 1 or 0.
                cell.text = v.typeId() == QMetaType::QDateTime ? ImportValue::dateTime(v.toDateTime()).toText()
                            : v.typeId() == QMetaType::Bool    ? (v.toBool() ? QStringLiteral("1") : QStringLiteral("0"))
                                                               : v.toString();
                cell.cut = cut;
            } catch (const ImportError& e) {
                cell.error = e.message();
            }
            row.cells.append(cell);
        }
        result.append(row);
        m_source.next();
    }
    m_source.first();
    return result;
}

ImportCopy::Outcome ImportCopy::run(const std::function<bool(int, int)>& progress,
                                    const std::function<bool()>& confirmCancel)
{
    m_error = {};
    m_copied = 0;
    try {
        resolveSlots();
    } catch (const ImportError&) {
        return Outcome::Failed;
    }
    int total = 0;
    try {
        total = m_source.recordCount();
        m_source.first();
    } catch (const ImportError& e) {
        m_error = {QStringLiteral("the source"), {}, {}, {}, e.message()};
        return Outcome::Failed;
    }
    try {
        m_destination.begin();
    } catch (const ImportError& e) {
        m_error = {QStringLiteral("the destination"), {}, {}, {}, e.message()};
        return Outcome::Failed;
    }
    int position = 0;
    while (!m_source.atEnd()) {
        m_destination.append();
        const Slot* current = nullptr;
        // Reset to null before each read, so a failing source read does not report the previous
        // slot's value.
        ImportValue raw; // its text only for an error
        try {
            for (const Slot& slot : m_slots) {
                current = &slot;
                raw = ImportValue::null();
                raw = m_source.value(slot.sourceField);
                // No cut flag is passed, so over-long text is shortened silently unless the slot
                // is a key or received an identifier.
                m_destination.setValue(slot.field.name, convert(slot, raw, nullptr, false));
            }
            current = nullptr;
            m_destination.post();
        } catch (const ImportError& e) {
            // cancel drops the half-filled row, then rollback undoes every row posted so far.
            m_destination.cancel();
            m_destination.rollback();
            m_error.rowLabel = m_source.rowLabel();
            if (current) {
                m_error.destinationField = current->field.name;
                m_error.sourceField = current->sourceField;
                m_error.value = raw.toText();
            }
            m_error.reason = e.message();
            m_copied = 0;
            return Outcome::Failed;
        }
        ++position;
        try {
            m_source.next();
        } catch (const ImportError& e) {
            m_destination.rollback();
            m_error = {m_source.rowLabel(), {}, {}, {}, e.message()};
            return Outcome::Failed;
        }
        // A stop request without confirmCancel stops at once. When confirmCancel returns false,
        // the loop goes on from the record already advanced to.
        if (progress && progress(position, total) && (!confirmCancel || confirmCancel())) {
            m_destination.rollback();
            m_copied = 0;
            return Outcome::Canceled;
        }
    }
    try {
        m_destination.commit();
    } catch (const ImportError& e) {
        m_destination.rollback();
        m_error = {QStringLiteral("saving the copied rows"), {}, {}, {}, e.message()};
        return Outcome::Failed;
    }
    // Set only after a successful commit; every failure or cancel leaves it at 0.
    m_copied = position;
    return Outcome::Done;
}

} // namespace kiro::import
