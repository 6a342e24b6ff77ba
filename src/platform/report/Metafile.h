#pragma once

#include <QByteArray>
#include <QString>

// Windows metafiles (WMF, EMF), the format of the product curves, drawn as
// vectors. The conversion to SVG is the curve pictures' (platform/picture):
// a converter process of its own under a time and memory limit, so a
// malformed picture can neither crash nor hang the program; results are
// kept by content.
namespace kiro::report {

bool isMetafile(const QByteArray& bytes);
bool isSvg(const QByteArray& bytes);

// The SVG of a metafile; empty, with `error` naming the cause, when it cannot
// be converted (not a metafile, converter missing, failed or too slow).
QByteArray metafileToSvg(const QByteArray& bytes, QString* error = nullptr);

} // namespace kiro::report
