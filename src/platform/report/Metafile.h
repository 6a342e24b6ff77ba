#pragma once

#include <QByteArray>
#include <QString>

// Windows metafiles (WMF, EMF), the format of the product curves, drawn as
// vectors: a child process converts one to SVG (wmf2svg of libwmf,
// emf2svg-conv) under a time limit, so a malformed picture can neither
// crash nor hang the program. Results are kept by content.
namespace kiro::report {

bool isMetafile(const QByteArray& bytes);
bool isSvg(const QByteArray& bytes);

// The SVG of a metafile; empty, with `error` naming the cause, when it cannot
// be converted (not a metafile, converter missing, failed or too slow).
QByteArray metafileToSvg(const QByteArray& bytes, QString* error = nullptr, int timeoutMs = 15000);

} // namespace kiro::report
