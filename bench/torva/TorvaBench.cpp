// A TORVA result turned into a product, as the user sees it: from the
// client's poke on the link socket until the new product's node is
// selected, in a demonstration project of 50 products, with both curves and
// the stand-in's technical values, the configurator's store included. The
// split follows the window's steps: acknowledgement (the client's poke
// answered), reading the set, the rows (product, blobs, technical data),
// the tree (node added and selected, detail pages shown), the store; the
// rest is the event loop's (the queued poke, the pages after the store). Beside
// it the baseline measured in the same run: a bare SQL transaction writing
// the same product row, blobs and technical-data rows. Offscreen; the
// result sets are written by the stand-in TORVA once and copied for each
// iteration.
#include "app/FormMain.h"
#include "app/ui/DialogService.h"
#include "core/AppContext.h"
#include "core/Interaction.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Query.h"
#include "pdb/DataPDB.h"
#include "platform/link/LinkProtocol.h"
#include "platform/link/LinkServer.h"
#include "support/TestWorkspace.h"
#include "torva/Torva.h"
#include "tree/NodeInfo.h"
#include "tree/TreeFunctions.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTreeWidget>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace kiro;

namespace {

using Clock = std::chrono::steady_clock;
// The chosen project is filled up to this count; a project already larger is left as it is.
constexpr int kProducts = 50;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The vector is taken by value, so the caller's order is untouched. For an even count the upper
// middle is returned: {1, 2, 3, 4} gives 3. An empty vector gives 0.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Messages are printed to stderr and answered with their default code, or 1. Every dialog is
// rejected.
class BenchDialogs : public DialogService {
public:
    int showMessage(const MessageRequest& r) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(r.text));
        return r.defaultCode ? r.defaultCode : 1;
    }
    void showPlainMessage(const QString&) override {}
    QStringList chooseFiles(const FileRequest&) override { return {}; }
    int execDialog(QDialog&) override { return QDialog::Rejected; }
};

// The constructor's order matters. Dialogs are redirected before the window exists, and the
// project is filled before the window opens the databases. The project node is selected so that
// the new product lands in it, and the step observer is installed last, after the set is written.
struct TorvaWindow {
    TorvaWindow()
    {
        previous = setInteraction(&dialogs);
        ws.layOutDatabases(test::TestWorkspace::Projects::Demo);
        fillProject();
        app().setCurrentUserID(s("ANNA"));
        main = std::make_unique<TFormMain>();
        data.FormDataCreate();
        main->attachDataModules(&data, &pdb);
        main->resize(1200, 900);
        main->show();
        QApplication::processEvents();
        // Without a project connection or a listening link server there is nothing to measure.
        if (!data.projectsConnected() || !main->linkServer() || !main->linkServer()->isListening())
            throw std::runtime_error("the window or its link did not start");
        main->treeProject()->setCurrentItem(FindNodeByKindAndID(*main->treeProject(), NodeKindProject, projectID));
        QApplication::processEvents();
        socket = main->linkServer()->socketPath();
        writeSet();
        // Each named step records its time into `steps`, which BM_PokeToProduct clears and reads.
        main->setTORVAStepObserver([this](const char* step) { steps[step] = Clock::now(); });
    }
    // The window is destroyed before the previous interaction is restored, while `dialogs` still
    // exists.
    ~TorvaWindow()
    {
        main->close();
        main.reset();
        setInteraction(previous);
    }

    // The demonstration project with the most products, filled up to 50.
    void fillProject()
    {
        db::Connection c;
        c.open(ws.exeDir() + s("/Projects"));
        {
            // Sorted by descending count, so the first row is the project with the most products.
            db::Query q(c, s("SELECT ProjectID, COUNT(*) AS n FROM Products GROUP BY ProjectID ORDER BY n DESC"));
            q.open();
            projectID = q.field(0).asString();
        }
        // Copies are numbered on from the highest Order. With 12 products and Order at most 12, it
        // adds 38 copies with Orders 13 to 50.
        db::Query count(c, s("SELECT COUNT(*), MAX(\"Order\") FROM Products WHERE ProjectID = :p"));
        count.bindValue(s("p"), projectID);
        count.open();
        int n = count.field(0).asInteger();
        int order = count.field(1).asInteger();
        count.close();
        db::Transaction t(c);
        while (n < kProducts) {
            // Each copy repeats the column values of the project's first product row, with only
            // ID, Order and Tag new.
            db::Query copy(c, s("INSERT INTO Products (ID, ProjectID, Name, Description, \"Order\", Tag, Qty, "
                                "ProductSeries, ProductCode, ProductCodeValid, PDB, TORVA) "
                                "SELECT :id, ProjectID, Name, Description, :order, :tag, Qty, ProductSeries, "
                                "ProductCode, ProductCodeValid, PDB, TORVA FROM Products WHERE ProjectID = :p LIMIT 1"));
            ++order;
            // The 32 hex digits of a UUID are cut to 30 characters.
            copy.bindValue(s("id"), QUuid::createUuid().toString(QUuid::Id128).left(30));
            copy.bindValue(s("order"), order);
            copy.bindValue(s("tag"), QString::number(order));
            copy.bindValue(s("p"), projectID);
            copy.execSql();
            ++n;
        }
        t.commit();
    }

    // One set from the stand-in, kept as the model of every iteration's.
    void writeSet()
    {
        QProcess p;
        // The program prints the path of the set it wrote on its standard output, and that path
        // becomes `model`.
        p.start(s(TRVA_PROGRAM), {s("--select"), s("ES:2"), s("--flow"), s("20"), s("--head"), s("25"),
                                  s("--no-send"), s("--profile"), ws.path("trva.INI")});
        p.waitForFinished(60000);
        model = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
        if (p.exitCode() != 0 || !QFileInfo(model).isFile())
            throw std::runtime_error("the stand-in wrote no set");
        // Stripping the three-letter extension gives the set's common stem. The count is the
        // newlines from "[TechData]" on, minus the header's own: "[TechData]\nA=1\nB=2\n" gives 2.
        QFile ini(model.left(model.size() - 3) + s("INI"));
        ini.open(QIODevice::ReadOnly);
        const QByteArray bytes = ini.readAll();
        techValues = int(bytes.mid(bytes.indexOf("[TechData]")).count('\n')) - 1;
    }

    // A fresh copy of the set under a new name; its result path.
    QString copySet()
    {
        // Copies are named B1., B2.… in the model's folder. QFile::copy does not overwrite an
        // existing file, so each copy needs a fresh name.
        const QString stem = QFileInfo(model).absolutePath() + s("/B%1.").arg(++serial);
        const QString from = model.left(model.size() - 3);
        for (const char* ext : {"WMF", "INI", "MOT", "CEF"})
            QFile::copy(from + s(ext), stem + s(ext));
        return stem + s("CEF");
    }

    // The poke as a client sends it, from a thread of its own as TORVA is a
    // program of its own: the window's event loop runs meanwhile. The
    // client's thread notes when the answer arrived.
    void poke(const QString& path)
    {
        // joinClient must run between pokes: assigning to a still-joinable std::thread terminates
        // the program.
        acked = false;
        ackedAt = Clock::time_point();
        client = std::thread([this, path] {
            QLocalSocket c;
            c.connectToServer(socket);
            if (!c.waitForConnected(5000))
                return;
            // The payload is the path plus CRLF, and the request's length is its byte count.
            const QByteArray text = path.toUtf8() + "\r\n";
            link::Request r;
            r.topic = link::kTopic;
            r.item = link::kItem;
            r.length = text.size();
            c.write(link::requestLine(r) + text);
            c.waitForBytesWritten(5000);
            // Waits for a whole answer line, or gives up after 5 s with nothing arriving.
            while (!c.canReadLine() && c.waitForReadyRead(5000)) {
            }
            // The time is noted even after a timeout; acked then stays false. The caller reads
            // ackedAt only after the join.
            ackedAt = Clock::now();
            acked = c.canReadLine() && link::parseAnswerLine(c.readLine().trimmed()).acknowledged;
        });
    }
    bool joinClient()
    {
        if (client.joinable())
            client.join();
        return acked;
    }

    // Returns the current node's product ID, or an empty string if the node is not a product.
    QString selectedProduct() const
    {
        auto* info = NodeInfoAs<TProdInfo>(main->treeProject()->currentItem());
        return info ? info->ID : QString();
    }

    test::TestWorkspace ws;
    BenchDialogs dialogs;
    Interaction* previous = nullptr;
    TFormData data;
    TFormDataPDB pdb;
    std::unique_ptr<TFormMain> main;
    QString projectID;
    QString socket;
    QString model;
    int techValues = 0;
    int serial = 0;
    std::thread client;
    std::atomic<bool> acked{false};
    Clock::time_point ackedAt;
    std::map<std::string, Clock::time_point> steps;
};

// Created on first use and reset in main while the QApplication still exists.
std::unique_ptr<TorvaWindow> g_window;

TorvaWindow& window()
{
    if (!g_window)
        g_window = std::make_unique<TorvaWindow>();
    return *g_window;
}

// The same product row with its blobs and the technical-data rows, written
// by bare statements in one transaction, then removed (not timed).
double bareTransactionMs(TorvaWindow& w, int techRows)
{
    // This is the connection the window itself writes to, so both figures touch the same database.
    db::Connection& c = w.data.database(s("DatabaseProjects"));
    const QString from = w.model.left(w.model.size() - 3);
    auto bytes = [](const QString& path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    const QByteArray cef = bytes(from + s("CEF"));
    const QByteArray wmf = bytes(from + s("WMF"));
    const QByteArray mot = bytes(from + s("MOT"));
    const QString id = QUuid::createUuid().toString(QUuid::Id128).left(30);
    // File reads and the ID are prepared beforehand, so only the transaction is timed.
    const auto t0 = Clock::now();
    {
        db::Transaction t(c);
        db::Query p(c, s("INSERT INTO Products (ID, ProjectID, Name, \"Order\", Tag, Qty, ProductSeries, ProductCode, "
                         "ProductCodeValid, TORVA, PDB, TORVA_CEF, TORVA_WMF, TORVA_MOT, TORVA_Locks) VALUES (:id, :p, "
                         "'ES 40-200', 99, '99', 1, 'ES', :code, :code, 1, 0, :cef, :wmf, :mot, :locks)"));
        p.bindValue(s("id"), id);
        p.bindValue(s("p"), w.projectID);
        p.bindValue(s("code"), s("ES1A???B????????"));
        // The CEF bytes are bound as Latin-1 text, while WMF and MOT are bound as byte arrays.
        p.bindValue(s("cef"), QString::fromLatin1(cef));
        p.bindValue(s("wmf"), wmf);
        p.bindValue(s("mot"), mot);
        p.bindValue(s("locks"), s("TTTTFFFTFFFFFFFF"));
        p.execSql();
        db::Query r(c, s("INSERT INTO ProdTechData (ID, ProductID, Property, Value, TORVAValue, Unit, TORVA, Show) "
                         "VALUES (:id, :owner, :prop, '12.5', '12.5', 'm', 1, 1)"));
        // One row per technical value of the set, matching what the window writes.
        for (int i = 0; i < techRows; ++i) {
            r.bindValue(s("id"), id + QString::number(i));
            r.bindValue(s("owner"), id);
            r.bindValue(s("prop"), s("P%1").arg(i));
            r.execSql();
        }
        t.commit();
    }
    const double ms = msBetween(t0, Clock::now());
    // The rows are removed so that the project does not grow from one iteration to the next.
    db::Query d1(c, s("DELETE FROM ProdTechData WHERE ProductID = :id"));
    d1.bindValue(s("id"), id);
    d1.execSql();
    db::Query d2(c, s("DELETE FROM Products WHERE ID = :id"));
    d2.bindValue(s("id"), id);
    d2.execSql();
    return ms;
}

// Each iteration has an untimed part and a timed part. Untimed, it copies a fresh set and notes
// the selection. Timed, it pokes and runs the event loop in 1 ms slices until the "store" step or
// 20 s. Untimed again, it joins the client, checks the outcome and records the step spans and the
// bare-SQL baseline.
void BM_PokeToProduct(benchmark::State& state)
{
    TorvaWindow& w = window();
    std::vector<double> total, ack, read, rows, tree, store, bare;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = w.copySet();
        const QString before = w.selectedProduct();
        w.steps.clear();
        state.ResumeTiming();
        const auto t0 = Clock::now();
        w.poke(path);
        QDeadlineTimer deadline(20000);
        while (w.steps.count("store") == 0 && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        const auto t1 = Clock::now();
        state.PauseTiming();
        const bool acknowledged = w.joinClient();
        const auto acked = w.ackedAt;
        if (!acknowledged) {
            state.SkipWithError("the poke was not acknowledged");
            break;
        }
        // A product counts as made only if the store step was reached and the selected node
        // changed.
        if (w.steps.count("store") == 0 || w.selectedProduct() == before) {
            state.SkipWithError("no product was made");
            break;
        }
        total.push_back(msBetween(t0, t1));
        // The acknowledgement is measured to the moment the client's thread saw the answer.
        ack.push_back(msBetween(t0, acked));
        read.push_back(msBetween(w.steps["taken"], w.steps["read"]));
        rows.push_back(msBetween(w.steps["read"], w.steps["rows"]));
        tree.push_back(msBetween(w.steps["rows"], w.steps["tree"]));
        store.push_back(msBetween(w.steps["tree"], w.steps["store"]));
        bare.push_back(bareTransactionMs(w, w.techValues));
        state.ResumeTiming();
    }
    const double m = median(total);
    state.counters["median_ms"] = m;
    state.counters["ack_ms"] = median(ack);
    state.counters["read_ms"] = median(read);
    state.counters["rows_ms"] = median(rows);
    state.counters["tree_ms"] = median(tree);
    state.counters["store_ms"] = median(store);
    state.counters["bare_sql_ms"] = median(bare);
    // For example, a median of 240 ms against 8 ms of bare SQL gives 30.
    state.counters["ratio_to_sql"] = median(bare) > 0 ? m / median(bare) : 0;
    state.counters["tech_values"] = w.techValues;
    // 1 when the median is at most 300 ms.
    state.counters["within_300ms"] = m <= 300 ? 1 : 0;
}

} // namespace

// Real time is used because the work runs in the event loop and on the client's thread, not in the
// benchmark thread's processor time.
BENCHMARK(BM_PokeToProduct)->Unit(benchmark::kMillisecond)->Iterations(15)->UseRealTime();

int main(int argc, char** argv)
{
    // Set before the QApplication is created, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The window and its databases close before the QApplication is destroyed.
    g_window.reset();
    return 0;
}
