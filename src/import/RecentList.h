#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kiro::import {

// The definitions used last, kept for the user in
// <configuration>/Halvmark/VUVedezo.ini, section Recent: key = the
// definition's full file name, value = the time of its last use (ISO 8601
// with milliseconds, so quick uses do not tie). Main thread only.
class RecentList {
public:
    // The file in the user's configuration directory.
    RecentList();
    explicit RecentList(QString iniPath);

    const QString& path() const { return m_path; }
    // Full file names, newest first.
    QStringList files() const;
    // Throws ImportError when the file cannot be written.
    void touch(const QString& fileName, const QDateTime& when = QDateTime::currentDateTime());
    // Drops the oldest entries beyond `keep`.
    void trim(int keep);

    static QString encodeKey(const QString& fileName);
    static QString decodeKey(const QString& key);

private:
    struct Entry {
        QString file;
        QDateTime used;
    };
    QList<Entry> entries() const;

    QString m_path;
};

} // namespace kiro::import
