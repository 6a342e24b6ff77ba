#pragma once

#include "import/ImportData.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QFile;

struct px_doc;

namespace kiro::import {

// A table of an old installation (a legacy Paradox .DB file with its memo
// file .MB beside it), read with pxlib. pxlib trusts the file's header, so
// the header is checked against the file's size before pxlib sees the file:
// a cut file or one claiming more records than it can hold is refused with
// a message naming it. Text is converted from the table's code page;
// dates are day numbers from 1 January of year 1. Main thread only.
class ParadoxTable {
public:
    // Throws ImportError naming the file.
    explicit ParadoxTable(const QString& path);
    ~ParadoxTable();
    ParadoxTable(const ParadoxTable&) = delete;
    ParadoxTable& operator=(const ParadoxTable&) = delete;

    // The *.DB files of a directory in any letter case, as table names without extension.
    static QStringList tablesIn(const QString& directory);
    // The file of a table in a directory (any letter case); empty when none.
    static QString fileOf(const QString& directory, const QString& table);
    // The header checks alone; empty when the file may be handed to pxlib, else the reason.
    static QString checkHeader(const QByteArray& head, qint64 fileSize);
    // The chain of data blocks: inside the file, without loops, holding the records the header claims.
    static QString checkBlocks(QFile& file, const QByteArray& head);

    const QString& path() const { return m_path; }
    QStringList fieldNames() const { return m_names; }
    int recordCount() const { return m_records; }
    // The values of record `index` (0-based), one per field. Throws ImportError.
    QList<ImportValue> record(int index);

private:
    QString decode(const char* text, qsizetype length) const;
    // A memo or blob field's value, from its leader or the memo file; *ok
    // false when the field points outside the memo file.
    QByteArray readBlob(const char* field, int length, bool* ok) const;

    QString m_path;
    px_doc* m_doc = nullptr;
    QStringList m_names;
    QList<int> m_types;
    QList<int> m_lengths;
    int m_records = 0;
    int m_codePage = 1252;
    QByteArray m_buffer;
    QByteArray m_memo;
    QString m_memoPath;
    QString m_error;
    friend void paradoxError(px_doc*, int, const char*, void*);
};

// A legacy table as a source of the wizard (type "Paradox").
class ParadoxSource : public IDataSource {
public:
    ParadoxSource(const QString& directory, const QString& table);

    QString typeName() const override { return QStringLiteral("Paradox"); }
    QString description() const override;
    QStringList fieldNames() const override { return m_table.fieldNames(); }
    int recordCount() override { return m_table.recordCount(); }
    void first() override;
    bool atEnd() const override { return m_index >= m_table.recordCount(); }
    void next() override;
    ImportValue value(const QString& fieldName) const override;
    QString rowLabel() const override;

private:
    void load();

    QString m_directory;
    QString m_name;
    ParadoxTable m_table;
    int m_index = 0;
    QList<ImportValue> m_row;
};

} // namespace kiro::import
