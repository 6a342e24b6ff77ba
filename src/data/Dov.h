#pragma once

#include <QString>

#include <functional>

namespace kiro {

namespace db {
class Connection;
}
class TFormData;

// The index of the DOV library: one row per PDF file of the library's tree
// (the folder of its start document and every folder below it), named by
// the file name without its last extension.
//
// On this platform "*.PDF" matches any letter case, a folder reached twice
// through symbolic links is walked once, and a file whose path does not fit
// the index's Path column is counted as skipped rather than stored cut.
struct DovIndexResult {
    int files = 0;       // rows written
    int directories = 0; // folders walked
    int skipped = 0;     // folders that could not be read and files whose path is too long
};

// Phase 0 deleting the old index, 1 creating the new one; percent 0..100.
using DovProgress = std::function<void(int phase, int percent)>;

// Replaces the rows of table DOV of `system` in one transaction: a failure
// (thrown as db::DatabaseError) keeps the old index. `relativeTo`, when not
// empty, is a folder whose files are stored relative to it (the program
// folder of a shipped library). False, with nothing changed, when the start
// document's folder does not exist.
bool ReindexDOV(db::Connection& system, const QString& startDocument, const DovProgress& progress,
                DovIndexResult* result = nullptr, const QString& relativeTo = QString());

// The same on the session's system database; the index table re-reads.
bool ReindexDOV(TFormData& data, const QString& startDocument, const DovProgress& progress,
                DovIndexResult* result = nullptr);

// The name a library file is indexed under: the file name without its last
// extension (Manual.v2.pdf gives Manual.v2).
QString DovName(const QString& fileName);

// Whether two paths name the same file: the canonical files when both
// exist, else the cleaned absolute paths.
bool SameDovFile(const QString& a, const QString& b);

} // namespace kiro
