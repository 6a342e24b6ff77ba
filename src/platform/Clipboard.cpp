/*
 * Builds and reads clipboard and drag contents that carry files, either as local paths or as a
 * name plus bytes. Outgoing contents list paths as URLs and in the copied-files format; a drag
 * content also holds a one-entry descriptor and reads the file's bytes only when they are
 * requested. Incoming contents go through FilesOf for paths, or through DroppedContentOf, which
 * finds the descriptor and contents formats bare or wrapped, decodes the names and keeps only the
 * last component of the first one. The clipboard helpers return false or an empty list when no
 * application clipboard exists.
 */
#include "platform/Clipboard.h"

#include "core/Cp1252.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <QtEndian>

namespace kiro {

namespace {

const QString CopiedFilesFormat = QStringLiteral("x-special/gnome-copied-files");
const QString DescriptorFormat = QStringLiteral("FileGroupDescriptor");
const QString WideDescriptorFormat = QStringLiteral("FileGroupDescriptorW");
const QString ContentsFormat = QStringLiteral("FileContents");

constexpr int NameOffset = 72;
constexpr int NameChars = 260;
constexpr int EntrySize = NameOffset + NameChars;         // 332
constexpr int WideEntrySize = NameOffset + 2 * NameChars; // 592

// The format as offered: bare, or in the wrapping Qt gives the formats of
// another platform's clipboard.
QString offeredFormat(const QMimeData* mime, const QString& format)
{
    if (mime->hasFormat(format))
        return format;
    // For example "FileContents" becomes application/x-qt-windows-mime;value="FileContents"; an
    // empty result means neither form is offered, and callers test for that with isEmpty.
    const QString wrapped = QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(format);
    return mime->hasFormat(wrapped) ? wrapped : QString();
}

// A file offered by path, plus the same file as descriptor and contents. The
// contents are read when asked for.
class FileMimeData : public QMimeData {
public:
    explicit FileMimeData(const QString& path)
        : m_path(path)
    {
        setUrls({QUrl::fromLocalFile(path)});
        // The descriptor is the narrow kind with one entry, so reading this same content back with
        // DroppedContentOf falls through to the narrow branch.
        setData(DescriptorFormat, FileGroupDescriptor({QFileInfo(path).fileName()}));
    }

    // The contents are never stored with setData, so both hasFormat and formats add the format by
    // hand; otherwise no target would ask for it and retrieveData would never run.
    bool hasFormat(const QString& mimeType) const override
    {
        return mimeType == ContentsFormat || QMimeData::hasFormat(mimeType);
    }
    QStringList formats() const override { return QMimeData::formats() << ContentsFormat; }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        if (mimeType != ContentsFormat)
            return QMimeData::retrieveData(mimeType, type);
        QFile file(m_path);
        // A file that cannot be opened yields empty bytes rather than an error.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QString m_path;
};

} // namespace

QMimeData* FileListMimeData(const QStringList& paths)
{
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    QByteArray copied = "copy";
    for (const QString& path : paths) {
        const QUrl url = QUrl::fromLocalFile(path);
        urls.append(url);
        copied += '\n' + url.toEncoded();
    }
    mime->setUrls(urls);
    mime->setData(CopiedFilesFormat, copied);
    return mime;
}

QStringList FilesOf(const QMimeData* mime)
{
    QStringList files;
    if (!mime)
        return files;
    // When both forms are present the URL list wins, and non-local URLs are dropped in either
    // form.
    if (mime->hasUrls()) {
        for (const QUrl& url : mime->urls()) {
            if (url.isLocalFile())
                files.append(url.toLocalFile());
        }
    } else if (mime->hasFormat(CopiedFilesFormat)) {
        const QList<QByteArray> lines = mime->data(CopiedFilesFormat).split('\n');
        for (int i = 1; i < lines.size(); ++i) {
            // Trimming drops a trailing carriage return; blank lines give URLs that are not local
            // files, so they are skipped.
            const QUrl url = QUrl::fromEncoded(lines.at(i).trimmed());
            if (url.isLocalFile())
                files.append(url.toLocalFile());
        }
    }
    return files;
}

bool PutFileOnClipboard(const QString& path)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setMimeData(FileListMimeData({path}));
    return true;
}

QStringList GetClipboardFiles()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? FilesOf(clipboard->mimeData()) : QStringList();
}

bool ClearClipboardNaming(const QStringList& paths)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    for (const QString& file : FilesOf(clipboard->mimeData())) {
        // The match is an exact string comparison, so paths must be in the form toLocalFile gives.
        if (paths.contains(file)) {
            clipboard->clear();
            return true;
        }
    }
    return false;
}

QMimeData* DragFileMimeData(const QString& path)
{
    return new FileMimeData(path);
}

QByteArray FileGroupDescriptor(const QStringList& names)
{
    // For two names this is 4 + 2 * 332 = 668 zeroed bytes, so each name's terminator and unused
    // tail are already zero.
    QByteArray bytes(4 + EntrySize * names.size(), '\0');
    qToLittleEndian<quint32>(quint32(names.size()), bytes.data());
    for (int i = 0; i < names.size(); ++i) {
        // Room is left for the terminating zero.
        const QByteArray name = toCp1252(names.at(i)).left(NameChars - 1);
        std::copy(name.begin(), name.end(), bytes.begin() + 4 + i * EntrySize + NameOffset);
    }
    return bytes;
}

QStringList FileGroupDescriptorNames(const QByteArray& bytes, bool wide)
{
    const int entrySize = wide ? WideEntrySize : EntrySize;
    if (bytes.size() < 4)
        return {};
    const quint32 count = qFromLittleEndian<quint32>(bytes.constData());
    // The count is believed only as far as the bytes go.
    if (count > quint32((bytes.size() - 4) / entrySize))
        return {};
    QStringList names;
    for (quint32 i = 0; i < count; ++i) {
        const char* name = bytes.constData() + 4 + i * entrySize + NameOffset;
        if (wide) {
            int length = 0;
            // The scan stops at the first zero unit or after 260 units, so a name without a
            // terminator stays inside its entry.
            while (length < NameChars && qFromLittleEndian<quint16>(name + 2 * length) != 0)
                ++length;
            QString text(length, Qt::Uninitialized);
            for (int c = 0; c < length; ++c)
                text[c] = QChar(qFromLittleEndian<quint16>(name + 2 * c));
            names << text;
        } else {
            // qstrnlen likewise caps an unterminated narrow name at 260 bytes.
            names << fromCp1252(QByteArray(name, int(qstrnlen(name, NameChars))));
        }
    }
    return names;
}

std::optional<TDroppedContent> DroppedContentOf(const QMimeData* mime)
{
    if (!mime)
        return std::nullopt;
    const QString contents = offeredFormat(mime, ContentsFormat);
    if (contents.isEmpty())
        return std::nullopt;
    QStringList names;
    // The UTF-16 descriptor is preferred when both are offered.
    if (const QString wide = offeredFormat(mime, WideDescriptorFormat); !wide.isEmpty())
        names = FileGroupDescriptorNames(mime->data(wide), true);
    else if (const QString narrow = offeredFormat(mime, DescriptorFormat); !narrow.isEmpty())
        names = FileGroupDescriptorNames(mime->data(narrow), false);
    if (names.isEmpty())
        return std::nullopt;
    // Only the name counts: a folder in it must not steer where the file lands.
    QString name = names.first();
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // "docs\\a.txt" becomes "docs/a.txt" and then "a.txt"; with no slash, lastIndexOf returns -1
    // and mid(0) keeps the whole name.
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return std::nullopt;
    return TDroppedContent{name, mime->data(contents)};
}

} // namespace kiro
