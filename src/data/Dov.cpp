/*
 * Rebuilds the index table DOV, listing the PDF files below a library's start document, and
 * resolves file names for it. ReindexDOV empties the table in slices so progress can be reported,
 * walks the folder tree breadth first while skipping folders already reached by their canonical
 * path, and then inserts one row per PDF. All of this runs in one transaction that is committed
 * only at the end. The TFormData overload runs it on the system connection and refreshes the open
 * DOV dataset so that views show the new rows.
 */
#include "data/Dov.h"

#include "data/FormData.h"
#include "db/Connection.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/Query.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <deque>

namespace kiro {

namespace {

QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// Paths longer than this are not inserted; they are counted as skipped.
constexpr int kPathWidth = 255; // DOV.Path

} // namespace

QString DovName(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A dot at position 0 is not taken as an extension, so ".pdf" stays ".pdf". A name without a
    // dot is returned whole.
    return dot <= 0 ? fileName : fileName.left(dot);
}

bool SameDovFile(const QString& a, const QString& b)
{
    const QFileInfo fa(a);
    const QFileInfo fb(b);
    const QString ca = fa.canonicalFilePath();
    const QString cb = fb.canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist. Links are therefore resolved only
    // when both files exist; otherwise two spellings of one location are compared after cleaning.
    if (!ca.isEmpty() && !cb.isEmpty())
        return ca == cb;
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

bool ReindexDOV(db::Connection& system, const QString& startDocument, const DovProgress& progress,
                DovIndexResult* result, const QString& relativeTo)
{
    const QDir root = QFileInfo(startDocument).absoluteDir();
    // A blank start document is refused as well as a missing folder. Both return before the
    // transaction is begun or any progress is reported.
    if (startDocument.trimmed().isEmpty() || !root.exists())
        return false;
    auto report = [&](int phase, int percent) {
        if (progress)
            progress(phase, percent);
    };
    DovIndexResult counts;
    const QDir base(relativeTo);

    // Deletion and insertion share this transaction, and commit is the last database step, so a
    // throw from any query leaves the transaction uncommitted.
    db::Transaction transaction(system);
    report(0, 0);
    {
        db::Query count(system, s("SELECT COUNT(*) FROM DOV"));
        count.open();
        const int total = count.eof() ? 0 : count.field(0).asInteger();
        count.close();
        // Deleted in slices so that the bar moves as the rows go.
        const int slice = std::max(1, total / 20);
        int remaining = total;
        db::Query del(system, s("DELETE FROM DOV WHERE rowid IN (SELECT rowid FROM DOV LIMIT :n)"));
        while (remaining > 0) {
            del.bindValue(s("n"), slice);
            const int gone = del.execSql();
            // A slice that deletes nothing ends the loop so it cannot spin forever. The unlimited
            // DELETE after the loop removes whatever is left.
            if (gone <= 0)
                break;
            remaining -= gone;
            // The loop runs only while total is above 0, so the division is never by zero.
            report(0, 100 - std::max(0, remaining) * 100 / total);
        }
        db::Query rest(system, s("DELETE FROM DOV"));
        rest.execSql();
    }
    report(0, 100);

    // Breadth first from the library's folder; a folder reached again
    // through a link is not walked twice.
    report(1, 0);
    QStringList folders;
    QSet<QString> seen;
    std::deque<QString> queue{root.absolutePath()};
    while (!queue.empty()) {
        const QString folder = queue.front();
        queue.pop_front();
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        // A folder whose canonical path is empty is dropped without being counted. One already
        // seen is dropped too, which ends cycles made by links.
        if (canonical.isEmpty() || seen.contains(canonical))
            continue;
        seen.insert(canonical);
        const QDir dir(folder);
        // An unreadable folder counts as skipped, and its subfolders are never queued.
        if (!dir.isReadable()) {
            ++counts.skipped;
            continue;
        }
        folders << folder;
        // Hidden folders are included. Sorting by name without regard to case gives a fixed walk
        // order and a fixed insertion order.
        const QFileInfoList subs =
            dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo& sub : subs)
            queue.push_back(sub.absoluteFilePath());
    }

    db::Query insert(system, s("INSERT INTO DOV (Name, Path) VALUES (:name, :path)"));
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QDir dir(folders.at(i));
        const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo& f : files) {
            if (f.suffix().compare(s("pdf"), Qt::CaseInsensitive) != 0)
                continue;
            QString path = dir.absolutePath() + u'/' + f.fileName();
            // A path is stored relative to relativeTo only when it lies inside that folder. A file
            // outside it keeps its absolute path.
            if (!relativeTo.isEmpty()) {
                const QString rel = base.relativeFilePath(path);
                if (!rel.startsWith(s("../")))
                    path = rel;
            }
            // The width check applies to the path as stored, that is, after it has been made
            // relative.
            if (path.size() > kPathWidth) {
                ++counts.skipped;
                continue;
            }
            insert.bindValue(s("name"), DovName(f.fileName()));
            insert.bindValue(s("path"), path);
            insert.execSql();
            ++counts.files;
        }
        ++counts.directories;
        // Progress moves once per folder: with 4 folders it shows 25, 50, 75 and 100.
        report(1, int((i + 1) * 100 / folders.size()));
    }
    transaction.commit();
    report(1, 100);
    if (result)
        *result = counts;
    return true;
}

bool ReindexDOV(TFormData& data, const QString& startDocument, const DovProgress& progress, DovIndexResult* result)
{
    const bool done = ReindexDOV(data.database(s("DatabaseSystem")), startDocument, progress, result);
    // The dataset is refreshed only when it is open. A throw from the reindex propagates before
    // this line, so no refresh happens then.
    if (db::Dataset* dov = data.findTable(s("TableDOV")); dov && dov->isActive())
        dov->refresh();
    return done;
}

} // namespace kiro
