#pragma once

#include "db/FieldType.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <stdexcept>

namespace kiro::import {

// A failure of a source, destination or definition, worded for the user: it
// names the file, table, row or field concerned.
class ImportError : public std::runtime_error {
public:
    explicit ImportError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {}
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

// One value read from a source with the type it had there. A workbook gives
// text only; databases and legacy tables give numbers, dates, booleans and
// bytes as such, so a destination never has to guess them back from text.
struct ImportValue {
    enum class Kind { Null, Text, Number, DateTime, Boolean, Bytes };
    Kind kind = Kind::Null;
    QVariant value;

    static ImportValue null() { return {}; }
    static ImportValue text(const QString& t) { return {Kind::Text, t}; }
    static ImportValue number(double d) { return {Kind::Number, d}; }
    static ImportValue integer(qlonglong i) { return {Kind::Number, i}; }
    static ImportValue dateTime(const QDateTime& dt) { return {Kind::DateTime, dt}; }
    static ImportValue boolean(bool b) { return {Kind::Boolean, b}; }
    static ImportValue bytes(const QByteArray& b) { return {Kind::Bytes, b}; }

    bool isNull() const { return kind == Kind::Null; }
    // The value as the copy page's tokens and the preview see it.
    QString toText() const;
};

// What a source offers the copy: its fields and its records, read forwards.
class IDataSource {
public:
    virtual ~IDataSource() = default;

    virtual QString typeName() const = 0;
    virtual QString description() const = 0;
    virtual QStringList fieldNames() const = 0;
    // Number of records to copy.
    virtual int recordCount() = 0;
    // Back to the first record (a copy started again, the preview).
    virtual void first() = 0;
    virtual bool atEnd() const = 0;
    virtual void next() = 0;
    // Throws ImportError "Field <name> not found in table!" for an unknown field.
    virtual ImportValue value(const QString& fieldName) const = 0;
    // How the user finds the current record again ("sheet row 7", "record 3").
    virtual QString rowLabel() const = 0;
};

// A field of a destination table as the copy converts into it.
struct DestField {
    QString name;
    db::FieldType type = db::FieldType::Text;
    int size = 0; // characters of a Text field; 0 = no limit
    bool required = false;
};

// What a destination offers the copy: one table, written in one transaction.
class IDataDestination {
public:
    virtual ~IDataDestination() = default;

    virtual QString typeName() const = 0;
    virtual QString description() const = 0;
    virtual QList<DestField> fields() const = 0;
    QStringList fieldNames() const;

    // Whether begin()..rollback() undo the whole copy; a destination that
    // cannot is named to the user before the copy starts.
    virtual bool transactional() const { return true; }
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    virtual void append() = 0;
    // A value already converted to the field's type (convertForField).
    virtual void setValue(const QString& fieldName, const QVariant& value) = 0;
    virtual void post() = 0;
    virtual void cancel() = 0;
};

// The token a definition writes for a line break inside one value, and the
// token a source value uses to ask for a fresh identifier.
QString lineBreakToken();
QString identifierToken();

// Converts a source value to the storage form of a destination field:
// integers range-checked, numbers with ".", booleans 1/0/true/false/yes/no,
// dates yyyy-MM-dd[ hh:mm[:ss]] or M/D/YYYY[ h:mm[:ss]] (as a wall-clock
// QDateTime in Qt::UTC, so no time-zone rule shifts it), empty text null,
// bytes only from a typed source. Text longer than the field is cut and
// `cut` set, unless `mustNotCut` (a key, a fresh identifier): then it is an
// error. Throws ImportError with the reason (no field or row named: the
// caller knows them).
QVariant convertForField(const ImportValue& value, const DestField& field, bool mustNotCut, bool* cut);

// Column letters as spreadsheets write them: 1 = A, 26 = Z, 27 = AA,
// 702 = ZZ, 703 = AAA. And back; 0 for text that is not letters.
QString columnLetters(int column);
int columnNumber(const QString& letters);

} // namespace kiro::import
