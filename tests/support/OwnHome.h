#pragma once

// ctest runs the test processes side by side. Whatever a test leaves in the
// user's folders (the recent imports, settings, caches) must not reach a
// test running next to it, nor the account running the suite: each process
// gets a home of its own for as long as it runs.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace kiro::test {

inline void giveProcessItsOwnHome()
{
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/kiro-test-home-XXXXXX"));
    if (!home.isValid()) {
        std::fprintf(stderr, "no home of its own for the test process: %s\n", qPrintable(home.errorString()));
        std::exit(2);
    }
    const auto set = [](const char* name, const QString& path) { qputenv(name, QFile::encodeName(path)); };
    set("HOME", home.path());
    set("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")));
    set("XDG_DATA_HOME", home.filePath(QStringLiteral(".local/share")));
    set("XDG_CACHE_HOME", home.filePath(QStringLiteral(".cache")));
    set("XDG_STATE_HOME", home.filePath(QStringLiteral(".local/state")));
}

} // namespace kiro::test
