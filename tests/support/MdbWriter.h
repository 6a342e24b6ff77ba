#pragma once

// Small Access databases for the tests that read them. Nothing on Linux
// writes the format, so this writes the oldest layout the reading driver
// understands: 2 KB pages, the catalogue table first, one definition page
// and one data page per table, no indexes. Enough for a few short rows.

#include <QList>
#include <QString>
#include <QVariant>

namespace kiro::test {

struct MdbColumn {
    enum class Type { Text, Long, Double, DateTime, Boolean };
    QString name;
    Type type = Type::Text;
    int size = 50; // text columns: bytes in Windows-1252
};

struct MdbTable {
    QString name;
    QList<MdbColumn> columns;
    QList<QVariantList> rows; // a null QVariant is a null value
};

// Writes the tables (names and text in Windows-1252). False with the reason
// in `error` when a row or a table does not fit the simple layout.
bool writeMdb(const QString& path, const QList<MdbTable>& tables, QString* error = nullptr);

// The committed sample: text, long, double, date and boolean columns with
// Windows-1252 text, a table name with a space and a table without rows.
QList<MdbTable> sampleMdbTables();
// Where the sample is committed (kiro_mdb_sample rewrites it).
QString sampleMdbPath();

} // namespace kiro::test
