// The link's acknowledgement while KIRO is idle: a client pokes a result
// path and waits for "ACK". Target: median 10 ms. Beside it, in the same
// run, the bare cost of the transport: a QLocalSocket that connects, sends
// a line and reads a line back from a QLocalServer doing nothing else
// (ratio_to_bare_socket).

#include "platform/link/LinkClient.h"
#include "platform/link/LinkServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace kiro::link;

namespace {

const QString kService = QStringLiteral("kirobench");

// The servers run on a thread of their own with its event loop, as KIRO's
// runs on its UI thread, so the client here may block.
class ServerThread {
public:
    ServerThread()
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                m_link = new LinkServer;
                m_link->start(kService);
                m_bare = new QLocalServer;
                m_bare->listen(QDir(runtimeDirectory()).filePath(QStringLiteral("bare.sock")));
                QObject::connect(m_bare, &QLocalServer::newConnection, m_bare, [this] {
                    while (QLocalSocket* s = m_bare->nextPendingConnection()) {
                        QObject::connect(s, &QLocalSocket::readyRead, s, [s] {
                            if (s->canReadLine()) {
                                s->readAll();
                                s->write("ACK\n");
                                s->flush();
                            }
                        });
                        QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
                    }
                });
            },
            Qt::BlockingQueuedConnection);
    }
    ~ServerThread()
    {
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                delete m_link;
                delete m_bare;
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    bool listening() const { return m_link && m_link->isListening() && m_bare && m_bare->isListening(); }
    QString barePath() const { return m_bare->fullServerName(); }

private:
    QThread m_thread;
    QObject m_context; // lives on the server thread: the queued calls run there
    LinkServer* m_link = nullptr;
    QLocalServer* m_bare = nullptr;
};

double bareRoundTripMs(const QString& path)
{
    QElapsedTimer t;
    t.start();
    QLocalSocket s;
    s.connectToServer(path);
    s.waitForConnected(1000);
    s.write("POKE DDEServerConv DDEServerItem 20\n/tmp/sel/TRVA-1.CEF\n");
    while (!s.canReadLine() && s.waitForReadyRead(1000)) {
    }
    s.readLine();
    return double(t.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void PokeAcknowledgedWhileIdle(benchmark::State& state)
{
    QTemporaryDir dir;
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
    {
        auto servers = std::make_unique<ServerThread>();
        if (!servers->listening()) {
            state.SkipWithError("the link server did not start");
            return;
        }
        const LinkClient client(kService);
        std::vector<double> pokes;
        std::vector<double> bare;
        for (auto _ : state) {
            QElapsedTimer t;
            t.start();
            const Answer a = client.poke(QStringLiteral("/tmp/sel/TRVA-1.CEF"));
            pokes.push_back(double(t.nsecsElapsed()) / 1e6);
            if (!a.acknowledged)
                state.SkipWithError(a.reason.toUtf8().constData());
            state.PauseTiming();
            bare.push_back(bareRoundTripMs(servers->barePath()));
            state.ResumeTiming();
        }
        const double pokeMs = median(pokes);
        const double bareMs = median(bare);
        state.counters["poke_median_ms"] = pokeMs;
        state.counters["bare_socket_median_ms"] = bareMs;
        if (bareMs > 0)
            state.counters["ratio_to_bare_socket"] = pokeMs / bareMs;
    }
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
}

} // namespace

BENCHMARK(PokeAcknowledgedWhileIdle)->Unit(benchmark::kMillisecond)->Iterations(200);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
