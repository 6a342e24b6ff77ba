#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace kiro::import {

using FieldMap = QList<QPair<QString, QString>>; // destination field, source field, in order
using Parameters = QList<QPair<QString, QString>>; // key, value, in order

// The source and destination types, in the order the type pages list them.
// "Paradox" as a source is a legacy table; as a destination it is a KIRO
// database directory (the name stays for the definitions that use it).
const QStringList& sourceTypeNames();
const QStringList& destinationTypeNames();

// An import definition (".dbi"): source and destination type, the field map
// and each side's parameters. A program may fix the destination: while a
// default destination type (parameters) is set, reading gives the default and
// setting is ignored, and the file keeps its own values. Main thread only.
class TConfigFile {
public:
    // A name without a folder is taken in the current directory, one without
    // an extension gets ".DBI".
    explicit TConfigFile(const QString& name);
    static QString resolveName(const QString& name);

    const QString& fileName() const { return m_fileName; }

    // Reads the file; a missing file reads as an empty definition. Throws
    // ImportError naming the file when it is not a definition or names a
    // type this system does not know.
    void read();
    // Rewrites the three sections and the types as one atomic replacement;
    // clears the modified flag. Throws ImportError naming the file.
    void write();

    bool modified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }

    QString sourceType() const { return m_sourceType; }
    // A different type clears the source parameters.
    void setSourceType(const QString& type);
    QString destinationType() const;
    // Ignored while a default type is set; a different type clears the destination parameters.
    void setDestinationType(const QString& type);

    QString sourceParameter(const QString& key) const;
    void setSourceParameter(const QString& key, const QString& value);
    QString destParameter(const QString& key) const;
    void setDestParameter(const QString& key, const QString& value);
    const Parameters& sourceParameters() const { return m_sourceParams; }
    const Parameters& fileDestParameters() const { return m_destParams; }

    void setDefaultDestType(const QString& type) { m_defaultDestType = type; }
    // Lines "name=value".
    void setDefaultDestParameters(const QStringList& lines);
    bool hasDefaultDestParameters() const { return !m_defaultDestParams.isEmpty(); }

    const FieldMap& fields() const { return m_fields; }
    void setFields(const FieldMap& fields);
    QString sourceFieldFor(const QString& destinationField) const;

    // Both types and at least one mapped field: what a run with OK needs.
    bool isComplete() const;

    // Line breaks (CR LF or LF) to the one-line token and back.
    static QString encodeLines(const QString& text);
    static QString decodeLines(const QString& text);

private:
    static QString find(const Parameters& params, const QString& key);
    bool store(Parameters& params, const QString& key, const QString& value);

    QString m_fileName;
    QString m_sourceType;
    QString m_destType;
    QString m_defaultDestType;
    Parameters m_sourceParams;
    Parameters m_destParams;
    Parameters m_defaultDestParams;
    FieldMap m_fields;
    bool m_modified = false;
};

} // namespace kiro::import
