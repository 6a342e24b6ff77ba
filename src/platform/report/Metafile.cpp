/*
 * Thin wrappers that classify picture bytes and convert metafiles to SVG, all by delegating to the
 * shared curve-picture recogniser and converter instance.
 */
#include "platform/report/Metafile.h"

#include "platform/picture/CurvePicture.h"

namespace kiro::report {

bool isMetafile(const QByteArray& bytes)
{
    return picture::isMetafileFormat(picture::recognisePicture(bytes));
}

bool isSvg(const QByteArray& bytes)
{
    return picture::recognisePicture(bytes) == picture::PictureFormat::Svg;
}

QByteArray metafileToSvg(const QByteArray& bytes, QString* error)
{
    return picture::CurvePictures::instance().metafileToSvg(bytes, error);
}

} // namespace kiro::report
