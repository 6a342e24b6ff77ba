/*
 * Keeps one lazily built AppContext per process and makes directory strings end with a slash, so
 * names relative to the program folder join by plain concatenation.
 */
#include "core/AppContext.h"

#include <QDir>

namespace kiro {

QString AppContext::withSlash(const QString& dir)
{
    // An empty directory stays empty instead of becoming "/".
    if (dir.isEmpty() || dir.endsWith(QLatin1Char('/')))
        return dir;
    return dir + QLatin1Char('/');
}

QString AppContext::documentFile(const QString& name) const
{
    if (name.isEmpty() || QDir::isAbsolutePath(name) || m_exeDir.isEmpty())
        return name;
    return QDir::cleanPath(m_exeDir + name);
}

AppContext& app()
{
    static AppContext context;
    return context;
}

QString programName()
{
    return QStringLiteral("KIRO");
}

QString programVersion()
{
    return QStringLiteral(KIRO_VERSION_STRING);
}

} // namespace kiro
