// A second workstation for the order tests: a separate process on the same
// project database.
//
// The first argument is the program directory the settings' folders are
// relative to, the second the settings file.
//
//   kiro_order_writer <dir> <KIRO.INI> create <projectID> <runs>
//       makes <runs> customer orders and <runs> purchase-order runs, every
//       row selected; prints the first failure and exits 2 on it.
//   kiro_order_writer <dir> <KIRO.INI> hold <milliseconds> <project database directory>
//       takes the project database's write lock, prints "locked", holds it
//       that long and lets it go.

#include "core/AppContext.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "data/Orders.h"
#include "db/Connection.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

using namespace kiro;

namespace {

int fail(const QString& text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    return 2;
}

bool selectAll(TOrderRun& run, QString& error)
{
    try {
        run.FilterSupplier(std::nullopt);
        run.SelectAll(true);
        return true;
    } catch (const db::DatabaseError& e) {
        error = e.message();
        return false;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QStringList args = application.arguments();
    if (args.size() < 5)
        return fail(QStringLiteral("usage: kiro_order_writer <dir> <KIRO.INI> create <projectID> <runs> | hold <ms>"));
    app().setExeDir(args.at(1));
    args.removeAt(1);
    settings().open(args.at(1));

    if (args.at(2) == QLatin1String("hold")) {
        try {
            db::Connection connection;
            connection.open(args.value(4));
            db::Transaction transaction(connection);
            connection.exec(QStringLiteral("UPDATE Projects SET ProjectModifiedBy = ProjectModifiedBy"));
            std::printf("locked\n");
            std::fflush(stdout);
            QThread::msleep(args.at(3).toULong());
            transaction.commit();
        } catch (const db::DatabaseError& e) {
            return fail(e.message());
        }
        return 0;
    }

    if (args.size() < 5 || args.at(2) != QLatin1String("create"))
        return fail(QStringLiteral("unknown mode"));
    app().setCurrentUserID(QStringLiteral("W2"));
    app().setCurrentUserName(QStringLiteral("Second Workstation"));
    app().setCurrentUserCompany(QStringLiteral("S1"));
    TFormData data;
    data.FormDataCreate();
    if (!data.OpenSession() || !data.OpenSystem() || !data.OpenAddress() || !data.OpenProjects())
        return fail(QStringLiteral("the databases did not open"));
    const QString projectID = args.at(3);
    if (!data.table(QStringLiteral("TableProjects")).locate(QStringLiteral("ID"), projectID))
        return fail(QStringLiteral("no project ") + projectID);
    const int runs = args.at(4).toInt();
    for (int i = 0; i < runs; ++i) {
        for (TOrderRun::Kind kind : {TOrderRun::Kind::Customer, TOrderRun::Kind::Purchase}) {
            TOrderRun run(data, kind);
            QString error;
            try {
                run.BuildRows(projectID);
            } catch (const db::DatabaseError& e) {
                return fail(e.message());
            }
            if (!selectAll(run, error))
                return fail(error);
            const TOrderRun::Outcome outcome = run.Write();
            if (!outcome.written)
                return fail(outcome.error);
        }
    }
    data.CleanupPrivateDir();
    return 0;
}
