// KIRO as a whole process on the large project database (5 000 projects x
// 10 products x 3 accessories): the time from starting the process to the
// working main window (logged on, tree built, window painted), and the
// resident memory then and after every project of the tree was opened,
// with the processor time the process spent on each (the machine may be
// busy with other work: the processor time is the steadier figure).
//
// The program runs itself as the measured process, which starts as the
// program does (the same start-up code, the logon dialog answered at once
// with standard access, offscreen) and reports on its standard output.
#include "../support/LargeProjectDatabase.h"
#include "app/FormMain.h"
#include "app/Program.h"
#include "app/ui/DialogService.h"
#include "core/AppContext.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "support/TestWorkspace.h"
#include "tree/ThmTreeView.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace kiro;

namespace {

const char* const kChild = "--started-process";

// Resident memory of this process in MB.
double residentMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Processor time of this process so far, all threads, in seconds.
double cpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

// The logon dialog is answered as it opens (the demonstration user, standard
// access); other dialogs are cancelled, messages take their default button.
class StartupDialogs : public DialogService {
public:
    int showMessage(const MessageRequest& r) override
    {
        return r.defaultCode ? r.defaultCode : (r.buttons.isEmpty() ? 1 : r.buttons.first());
    }
    void showPlainMessage(const QString&) override {}
    QStringList chooseFiles(const FileRequest&) override { return {}; }
    int execDialog(QDialog& dialog) override
    {
        if (dialog.objectName() != QLatin1String("DlgLogon"))
            return QDialog::Rejected;
        // The demonstration user's name typed, OK pressed.
        if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("DlgLogonEditUsername")))
            name->setText(QStringLiteral("demo"));
        if (auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("BtnOK")))
            ok->click();
        return dialog.result();
    }
};

// The measured process: the program's start-up in the workspace `root`.
int startedProcess(int argc, char** argv, const QString& root)
{
    QApplication application(argc, argv);
    QDir::setCurrent(root + QStringLiteral("/work"));
    app().setExeDir(root + QStringLiteral("/exe"));
    StartupDialogs dialogs;
    setInteraction(&dialogs);
    int rc = 0;
    {
        ProgramParts parts;
        if (!StartProgram(parts)) {
            std::printf("failed\n");
            rc = 1;
        } else {
            parts.main->show();
            QApplication::processEvents(); // the first paint
            QTreeWidget* tree = parts.main->treeProject();
            const double startedCpu = cpuSeconds();
            std::printf("started %.1f %d %.3f\n", residentMB(), tree->topLevelItemCount(), cpuSeconds());
            std::fflush(stdout);
            for (int i = 0; i < tree->topLevelItemCount(); ++i)
                tree->expandItem(tree->topLevelItem(i));
            QApplication::processEvents();
            int nodes = 0;
            for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                std::vector<QTreeWidgetItem*> walk{tree->topLevelItem(i)};
                while (!walk.empty()) {
                    QTreeWidgetItem* n = walk.back();
                    walk.pop_back();
                    ++nodes;
                    for (int c = 0; c < n->childCount(); ++c)
                        walk.push_back(n->child(c));
                }
            }
            std::printf("expanded %.1f %d %.3f\n", residentMB(), nodes, cpuSeconds() - startedCpu);
            std::fflush(stdout);
        }
    }
    setInteraction(nullptr);
    return rc;
}

// The workspace with the large database, made once.
struct LargeWorkspace {
    LargeWorkspace()
    {
        ws.layOutDatabases();
        settings().open(ws.workIni());
        auto data = std::make_unique<TFormData>();
        data->FormDataCreate();
        if (!data->OpenSession() || !data->OpenSystem() || !data->OpenProjects())
            throw std::runtime_error("the databases did not open");
        bench::fillLargeProjectDatabase(data->database(QStringLiteral("DatabaseProjects")));
    }
    test::TestWorkspace ws;
};

void BM_StartUpOnLargeDatabase(benchmark::State& state)
{
    static LargeWorkspace workspace;
    std::vector<double> startups;
    std::vector<double> startupsCpu;
    double expandCpu = 0;
    double rssStarted = 0;
    double rssExpanded = 0;
    double projects = 0;
    double nodes = 0;
    for (auto _ : state) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        process.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChild), workspace.ws.root()});
        QByteArray outcome; // "expanded" when the process got through
        while (outcome.isEmpty() && process.waitForReadyRead(120000)) {
            while (process.canReadLine()) {
                const QList<QByteArray> line = process.readLine().trimmed().split(' ');
                if (line.value(0) == "started") {
                    startups.push_back(double(timer.nsecsElapsed()) / 1e9);
                    rssStarted = line.value(1).toDouble();
                    projects = line.value(2).toDouble();
                    startupsCpu.push_back(line.value(3).toDouble());
                } else if (line.value(0) == "expanded") {
                    rssExpanded = line.value(1).toDouble();
                    nodes = line.value(2).toDouble();
                    expandCpu = line.value(3).toDouble();
                    outcome = line.value(0);
                } else if (line.value(0) == "failed") {
                    outcome = line.value(0);
                }
            }
        }
        process.waitForFinished(60000);
        if (outcome != "expanded") {
            std::fprintf(stderr, "the started process: %s, exit code %d, %s\n", outcome.constData(),
                         process.exitCode(), qPrintable(process.errorString()));
            state.SkipWithError("the program did not start");
            return;
        }
    }
    auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    };
    state.counters["startup_s"] = median(startups);
    state.counters["startup_cpu_s"] = median(startupsCpu);
    state.counters["expand_all_cpu_s"] = expandCpu;
    state.counters["rss_started_MB"] = rssStarted;
    state.counters["rss_expanded_MB"] = rssExpanded;
    state.counters["projects"] = projects;
    state.counters["nodes"] = nodes;
    state.counters["target_s"] = 1.5;
}
BENCHMARK(BM_StartUpOnLargeDatabase)->Unit(benchmark::kSecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], kChild) == 0)
        return startedProcess(argc, argv, QString::fromLocal8Bit(argv[2]));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
