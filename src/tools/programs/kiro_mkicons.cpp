// Writes the program's icon in the sizes of the desktop's icon theme:
//
//   kiro_mkicons <icons folder>
//
// makes <icons folder>/hicolor/<n>x<n>/apps/kiro.png for every size the
// icon is drawn in, from the same drawing the window uses.

#include "platform/AppIcon.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: kiro_mkicons <icons folder>\n");
        return 2;
    }
    const QIcon icon = kiro::applicationIcon();
    const QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty()) {
        std::fprintf(stderr, "kiro_mkicons: the icon has no sizes\n");
        return 1;
    }
    for (const QSize& size : sizes) {
        const QString dir = QStringLiteral("%1/hicolor/%2x%3/apps").arg(args.at(1)).arg(size.width()).arg(size.height());
        const QString file = dir + QStringLiteral("/kiro.png");
        if (!QDir().mkpath(dir) || !icon.pixmap(size).save(file, "PNG")) {
            std::fprintf(stderr, "kiro_mkicons: could not write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
