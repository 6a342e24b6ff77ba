#pragma once

#include "import/ConfigFile.h"
#include "import/ImportData.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace kiro::import {

// Every destination field mapped to the source field of the same name (any
// letter case), in the destination's order; fields without one stay unmapped.
FieldMap mapEqualNames(const QStringList& destinationFields, const QStringList& sourceFields);

// Where a copy stopped: the source row, the destination and source field,
// the value and why it does not fit.
struct CopyError {
    QString rowLabel;
    QString destinationField;
    QString sourceField;
    QString value;
    QString reason;
    QString message() const;
};

// One cell of the preview as it will be written.
struct PreviewCell {
    QString text;
    bool cut = false;
    QString error; // empty when the value converts
};

struct PreviewRow {
    QString rowLabel;
    QList<PreviewCell> cells; // in the order of the field map
};

// Copies a source into a destination along a field map, all or nothing: one
// transaction on the destination that an error or a confirmed cancel rolls
// back whole. Text values have the definition's tokens applied: a line-break
// token becomes CR LF, an identifier token a fresh identifier (which, like a
// key field, is never cut).
class ImportCopy {
public:
    ImportCopy(IDataSource& source, IDataDestination& destination, FieldMap map, QStringList keyFields = {});

    // The first rows as they will be written, errors and cut texts marked.
    // The source is back on its first record afterwards.
    QList<PreviewRow> preview(int rows = 100);

    enum class Outcome { Done, Canceled, Failed };
    // Starts from the first record. After each record `progress(position,
    // total)` is told and returns true to ask for a stop; `confirmCancel()`
    // then decides (true: stop and roll back; false: go on with the next
    // record, none is copied twice). Either may be empty.
    Outcome run(const std::function<bool(int position, int total)>& progress = {},
                const std::function<bool()>& confirmCancel = {});

    const CopyError& error() const { return m_error; }
    int copied() const { return m_copied; }

private:
    struct Slot {
        DestField field;
        QString sourceField;
        bool key = false;
    };
    // The value for one slot; throws ImportError with the reason.
    QVariant convert(const Slot& slot, const ImportValue& raw, bool* cut, bool forPreview) const;
    void resolveSlots();

    IDataSource& m_source;
    IDataDestination& m_destination;
    FieldMap m_map;
    QStringList m_keyFields;
    QList<Slot> m_slots;
    CopyError m_error;
    int m_copied = 0;
};

} // namespace kiro::import
