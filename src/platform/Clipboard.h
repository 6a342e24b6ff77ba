#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class QMimeData;

namespace kiro {

// Files on the clipboard the way file managers and mail programs exchange
// them: a URI list, plus the copied-files format of the GNOME family that
// file managers need to paste.

// A new clipboard content holding these files (the caller owns it until it
// is handed to the clipboard or to a drag).
QMimeData* FileListMimeData(const QStringList& paths);
// The local files a content offers, in its order; empty when none.
QStringList FilesOf(const QMimeData* mime);

// Puts one file on the clipboard; false when the clipboard cannot be had.
bool PutFileOnClipboard(const QString& path);
// The files on the clipboard.
QStringList GetClipboardFiles();
// Empties the clipboard when its file list names one of `paths` (files about
// to be removed); true when it did.
bool ClearClipboardNaming(const QStringList& paths);

// --- files as data -------------------------------------------------------
// Some programs hand over a file as its name and its bytes instead of a path
// (a mail program dragging out an attachment it never saved): a file group
// descriptor naming the files, and the contents of the first. The formats
// carry the names "FileGroupDescriptor" (8-bit names), "FileGroupDescriptorW"
// (UTF-16 names) and "FileContents", bare or wrapped the way Qt names them on
// other platforms.

// What a drag of one file offers: the file list above, plus the descriptor
// and the contents. The bytes are read from the file only when a drop target
// asks for them, so a large file costs nothing until then.
QMimeData* DragFileMimeData(const QString& path);

// A file offered as data: the described name (without folder) and its bytes.
struct TDroppedContent {
    QString name;
    QByteArray bytes;
};
// The first file a content offers as a descriptor and contents; nothing when
// it offers no such pair, the descriptor names no file or the name is
// unusable as a file name.
std::optional<TDroppedContent> DroppedContentOf(const QMimeData* mime);

// The descriptor's layout: a 32-bit count, then one 332-byte entry a file
// (592 bytes in the wide form) with the name, zero-terminated, at offset 72.
QByteArray FileGroupDescriptor(const QStringList& names);
// The names of a descriptor; empty for a malformed one.
QStringList FileGroupDescriptorNames(const QByteArray& bytes, bool wide);

} // namespace kiro
