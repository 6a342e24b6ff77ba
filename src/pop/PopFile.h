#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kiro::pop {

// A quotation or order file of the outside ordering system: one key and its
// value per line. The text is Windows-1252 unless the whole file is valid
// UTF-8; lines end with CR LF or LF.
//
// A line belongs to a key when it begins with the key exactly; the value is
// the rest of the line, at most 255 characters. Keys are matched at their
// real length, so product and accessory numbers of two digits are found as
// well as those of one.
class PopFile {
public:
    static constexpr int kMaxValue = 255;

    struct Value {
        QString text;
        int line = 0; // 1-based line number in the file
    };

    // Reads and checks the file; false with a message for the user naming
    // the file (and the line) when it cannot be read, is empty, is no text,
    // ends in the middle of a line or holds a line that is no key and value.
    bool load(const QString& path, QString* error);
    // The same over bytes already read; `name` is what the messages call it.
    bool parse(const QByteArray& bytes, const QString& name, QString* error);

    const QString& path() const { return m_path; }
    int lineCount() const { return int(m_lines.size()); }

    // Single-value keys: the first matching line, trailing blanks removed.
    std::optional<Value> find(const QString& key) const;
    // List keys: every matching line in file order, unchanged.
    QList<Value> findAll(const QString& key) const;

private:
    QString m_path;
    QStringList m_lines;
};

// Whether a line has the key; the value (single-key rule) into `value`.
bool FindPOPValue(const PopFile& file, const QString& key, QString& value);

// The keys of product n and of accessory m of product n.
QString productKey(int n, const QString& suffix);         // "n;P;<suffix>;"
QString accessoryKey(int n, int m, const QString& suffix); // "n;m;<suffix>;"

} // namespace kiro::pop
