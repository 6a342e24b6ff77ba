// The link service with real sockets and the real kiro_poke program: every
// test gets a runtime folder of its own, so parallel runs never meet.

#include "platform/link/LinkClient.h"
#include "platform/link/LinkServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kiro::link;

namespace {

// Service name for every server start and every kiro_poke run in this file; the socket then lies
// at runDir() + "/kirotest.dde", as PokeIsAcknowledgedBeforeItIsHandled checks.
const QString kService = QStringLiteral("kirotest");

// Tests the predicate first and then pumps this thread's event loop in slices of at most 10 ms, so
// servers and sockets living here can make progress; true as soon as the predicate holds, false
// once `ms` run out without it.
bool waitUntil(const std::function<bool()>& done, int ms = 5000)
{
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// exitCode stays -1 when kiro_poke crashed or never finished, so a broken run cannot pass as exit
// code 0.
struct PokeRun {
    int exitCode = -1;
    QString stderrText;
};

// kiro_poke as a child process; the server of this thread keeps running
// while it waits.
class PokeProcess {
public:
    // Starts the child without waiting; "--service kService" always comes before the caller's
    // arguments.
    explicit PokeProcess(const QStringList& arguments)
    {
        m_process.setProgram(QString::fromUtf8(KIRO_POKE_PROGRAM));
        m_process.setArguments(QStringList {QStringLiteral("--service"), kService} + arguments);
        m_process.start();
    }
    QProcess& process() { return m_process; }
    // A timeout is only recorded as a failure; the result is still built, and the exit code is
    // read only after a normal exit.
    PokeRun finish()
    {
        EXPECT_TRUE(waitUntil([this] { return m_process.state() == QProcess::NotRunning; }, 15000))
            << "kiro_poke did not finish";
        return {m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1,
                QString::fromLocal8Bit(m_process.readAllStandardError())};
    }

private:
    QProcess m_process;
};

// For tests that need no handle on the running child: start it and wait for its end in one call.
PokeRun poke(const QStringList& arguments) { return PokeProcess(arguments).finish(); }

class LinkServerTest : public ::testing::Test {
protected:
    // Both the server and the kiro_poke children, which inherit the environment, find their
    // runtime folder through XDG_RUNTIME_DIR and TMPDIR, so pointing them into this test's own
    // temporary folder keeps parallel tests apart.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("run")));
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("tmp")));
        ::chmod(QFile::encodeName(runDir()).constData(), 0700);
        // The previous values are kept for TearDown.
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        m_oldTmp = qgetenv("TMPDIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runDir()));
        qputenv("TMPDIR", QFile::encodeName(m_dir.path() + QStringLiteral("/tmp")));
    }
    void TearDown() override
    {
        // Servers are dropped first, before the environment they were started under is restored.
        m_servers.clear();
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
        qputenv("TMPDIR", m_oldTmp);
    }

    QString runDir() const { return m_dir.path() + QStringLiteral("/run"); }
    // Writes `bytes` into the test folder and returns the path for kiro_poke's --file; a failed
    // open is recorded, but the path is still returned.
    QString file(const QString& name, const QByteArray& bytes) const
    {
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // A listening server whose pokes are collected in pokes.
    LinkServer& startServer()
    {
        // Each server is kept behind a unique_ptr, so references returned by earlier calls stay
        // valid when the vector grows.
        m_servers.push_back(std::make_unique<LinkServer>());
        LinkServer& server = *m_servers.back();
        EXPECT_EQ(server.start(kService), LinkServer::StartResult::Listening) << server.errorString().toStdString();
        // The server is the connection's context, so the lambda goes away with it; every server of
        // a test appends to the one `pokes`, in delivery order.
        QObject::connect(&server, &LinkServer::poked, &server, [this](const Poke& p) { pokes.push_back(p); });
        return server;
    }

    std::vector<Poke> pokes;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldRuntime;
    QByteArray m_oldTmp;
    std::vector<std::unique_ptr<LinkServer>> m_servers;
};

TEST_F(LinkServerTest, PokeIsAcknowledgedBeforeItIsHandled)
{
    LinkServer& server = startServer();
    // Owner-only socket: no read or write bit for group or others.
    EXPECT_EQ(server.socketPath(), runDir() + QStringLiteral("/kirotest.dde"));
    EXPECT_EQ(QFileInfo(server.socketPath()).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther |
                                                             QFile::WriteOther),
              QFile::Permissions());

    // The handler blocks until kiro_poke has exited: it can only exit with
    // its acknowledgement in hand, so the answer went out before handling.
    PokeProcess client({QStringLiteral("/tmp/sel/TRVA-1.CEF\r\nsecond line")});
    // -2 means the handler never ran, -3 that kiro_poke was still running when the handler gave up
    // waiting.
    int exitInHandler = -2;
    // Connected after startServer's own handler, so it runs once the poke is already in `pokes`;
    // waitForFinished blocks this thread, and with it the server, for up to 10 s.
    QObject::connect(&server, &LinkServer::poked, &server, [&](const Poke&) {
        client.process().waitForFinished(10000);
        exitInHandler = client.process().state() == QProcess::NotRunning ? client.process().exitCode() : -3;
    });
    // The handler runs inside the same emission that fills `pokes`, so exitInHandler is already
    // set once this returns.
    ASSERT_TRUE(waitUntil([&] { return !pokes.empty(); }));
    EXPECT_EQ(exitInHandler, 0);
    EXPECT_EQ(client.finish().exitCode, 0);
    ASSERT_EQ(pokes.size(), 1u);
    // firstLine() stops at the CR LF; `text` keeps both lines; with no --item, kiro_poke sends
    // DDEServerItem.
    EXPECT_EQ(pokes[0].firstLine(), QStringLiteral("/tmp/sel/TRVA-1.CEF"));
    EXPECT_EQ(pokes[0].text, QStringLiteral("/tmp/sel/TRVA-1.CEF\r\nsecond line"));
    EXPECT_EQ(pokes[0].item, QStringLiteral("DDEServerItem"));
}

TEST_F(LinkServerTest, PokedTextKeepsItsLettersAndCase)
{
    startServer();
    const QString path = QStringLiteral("/tmp/Sélection ÅÄÖ/TRVA-x.Cef");
    EXPECT_EQ(poke({path}).exitCode, 0);
    ASSERT_TRUE(waitUntil([&] { return !pokes.empty(); }));
    EXPECT_EQ(pokes[0].firstLine(), path);
}

// One kiro_poke request and what it must give: exit code, reason in stderr, and whether the
// handler sees it.
struct RequestCase {
    const char* name;
    QStringList arguments;   // besides the text
    QByteArray data;         // sent through --file
    int exitCode;            // of kiro_poke
    // Empty string: stderr is not checked.
    const char* reasonCode;  // in its stderr when refused
    bool delivered;          // a poke reaches the handler
};

class LinkRequestTest : public LinkServerTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(LinkRequestTest, AnswerAndDelivery)
{
    const RequestCase& c = GetParam();
    startServer();
    const QString data = file(QStringLiteral("data.bin"), c.data);
    // The text goes through a file, so arbitrary bytes reach the server, including invalid UTF-8
    // and nothing at all.
    const PokeRun run = poke(c.arguments + QStringList {QStringLiteral("--file"), data});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.stderrText.toStdString();
    if (*c.reasonCode) {
        EXPECT_TRUE(run.stderrText.contains(QLatin1String(c.reasonCode))) << run.stderrText.toStdString();
    }
    // Give a wrongly delivered poke every chance to show up.
    waitUntil([&] { return !pokes.empty(); }, c.delivered ? 5000 : 200);
    // Cases that must not deliver only wait 200 ms before the count is checked.
    ASSERT_EQ(pokes.size(), c.delivered ? 1u : 0u);
    if (c.delivered) {
        // Compared as bytes against what was written to the file.
        EXPECT_EQ(pokes[0].text.toUtf8(), c.data);
    }
}

// Execute is acknowledged but never delivered; topics match in any case, items and other topics do
// not. Exactly kMaxData bytes pass, kMaxData + 1 is refused. Each name must be unique and usable
// as a test name.
INSTANTIATE_TEST_SUITE_P(
    Requests, LinkRequestTest,
    ::testing::Values(
        RequestCase {"Execute", {QStringLiteral("--execute")}, "[FileOpen(\"x\")]", 0, "", false},
        RequestCase {"TopicInAnyCase", {QStringLiteral("--topic"), QStringLiteral("ddeserverconv")}, "/a/B.ZEK", 0, "",
                     true},
        RequestCase {"OtherItem", {QStringLiteral("--item"), QStringLiteral("OtherItem")}, "/a/B.CEF", 1,
                     "unknown-item", false},
        RequestCase {"OtherTopic", {QStringLiteral("--topic"), QStringLiteral("System")}, "/a/B.CEF", 1,
                     "unknown-topic", false},
        RequestCase {"ExecuteOnOtherTopic", {QStringLiteral("--execute"), QStringLiteral("--topic"),
                                             QStringLiteral("System")},
                     "[x]", 1, "unknown-topic", false},
        RequestCase {"Largest", {}, QByteArray(kMaxData, 'a'), 0, "", true},
        RequestCase {"Oversized", {}, QByteArray(kMaxData + 1, 'a'), 1, "too-large", false},
        RequestCase {"FarOversized", {}, QByteArray(8 * kMaxData, 'a'), 1, "too-large", false},
        RequestCase {"NotUtf8", {}, QByteArray("/tmp/\xff\xfe.CEF"), 1, "bad-text", false},
        RequestCase {"Empty", {}, QByteArray(), 0, "", true}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

// Talks to the socket directly, without kiro_poke: a request is "POKE <topic> <item> <length>\n"
// followed by `length` bytes. A missing, negative or 1234567 length, a lower-case verb and 400
// bytes with no line end are all refused.
TEST_F(LinkServerTest, RequestLinesOutsideTheProtocolAreRefused)
{
    startServer();
    const std::vector<std::pair<QByteArray, QByteArray>> cases = {
        {"GET / HTTP/1.0\n", "NAK bad-request"},
        {"POKE DDEServerConv DDEServerItem\n", "NAK bad-request"},
        {"POKE DDEServerConv DDEServerItem -5\n", "NAK bad-request"},
        {"POKE DDEServerConv DDEServerItem 1234567\n", "NAK bad-request"},
        {"poke DDEServerConv DDEServerItem 1\nx", "NAK bad-request"},
        {QByteArray(400, 'P'), "NAK bad-request"},
        {"POKE DDEServerConv DDEServerItem 3\nabcdef", "ACK"}, // bytes after the data are ignored
    };
    for (const auto& [request, expected] : cases) {
        // Failures name the request, cut to its first 60 bytes.
        SCOPED_TRACE(request.left(60).toStdString());
        QLocalSocket socket;
        socket.connectToServer(runDir() + QStringLiteral("/kirotest.dde"));
        ASSERT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }));
        socket.write(request);
        ASSERT_TRUE(waitUntil([&] { return socket.canReadLine(); }));
        // Each answer is one line, ACK or NAK with a reason, after which the server closes the
        // connection.
        EXPECT_TRUE(socket.readLine().startsWith(expected));
        EXPECT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    }
    // Only the last request delivers, and only its three announced bytes: "abc" of "abcdef".
    EXPECT_TRUE(waitUntil([&] { return pokes.size() == 1; }));
    EXPECT_EQ(pokes.back().text, QStringLiteral("abc"));
}

TEST_F(LinkServerTest, SilentAndStalledClientsNeitherBlockOthersNorStay)
{
    LinkServer& server = startServer();
    // 700 ms lets both clients time out within waitUntil's 5 s default.
    server.setRequestTimeoutMs(700);
    QLocalSocket silent;
    QLocalSocket stalled;
    for (QLocalSocket* s : {&silent, &stalled})
        s->connectToServer(server.socketPath());
    ASSERT_TRUE(waitUntil([&] { return silent.state() == QLocalSocket::ConnectedState &&
                                       stalled.state() == QLocalSocket::ConnectedState; }));
    // The header announces 100 bytes, but only 15 follow, so this request never completes.
    stalled.write("POKE DDEServerConv DDEServerItem 100\nonly part of it");
    // Both count as open conversations: the silent one even though it never sent a byte.
    ASSERT_TRUE(waitUntil([&] { return server.openConversations() == 2; }));

    // Both still hang on while a real client is served.
    EXPECT_EQ(poke({QStringLiteral("/tmp/a/B.CEF")}).exitCode, 0);
    EXPECT_EQ(silent.state(), QLocalSocket::ConnectedState);
    ASSERT_TRUE(waitUntil([&] { return pokes.size() == 1; }));

    for (QLocalSocket* s : {&silent, &stalled}) {
        // If a client is already disconnected without a line, readLine() returns nothing and the
        // next check fails.
        ASSERT_TRUE(waitUntil([&] { return s->canReadLine() || s->state() == QLocalSocket::UnconnectedState; }));
        EXPECT_TRUE(s->readLine().startsWith("NAK timeout"));
        EXPECT_TRUE(waitUntil([&] { return s->state() == QLocalSocket::UnconnectedState; }));
    }
    // Both timed-out conversations are closed and the partial poke never reaches the handler.
    EXPECT_TRUE(waitUntil([&] { return server.openConversations() == 0; }));
    EXPECT_EQ(pokes.size(), 1u);
}

TEST_F(LinkServerTest, ClientsBeyondTheLimitAreToldTheServerIsBusy)
{
    LinkServer& server = startServer();
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    // Exactly kMaxConversations idle connections fill every slot, so the next client is one too
    // many.
    for (int i = 0; i < kMaxConversations; ++i) {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(server.socketPath());
    }
    ASSERT_TRUE(waitUntil([&] { return server.openConversations() == kMaxConversations; }));
    const PokeRun refused = poke({QStringLiteral("/tmp/a/B.CEF")});
    // Exit code 1 is used for a refusal; 2 is kept for no server at all
    // (NoServerIsReportedByTheClient).
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.stderrText.contains(QLatin1String("busy"))) << refused.stderrText.toStdString();
    // Destroying the sockets disconnects them, and the slots free up.
    idle.clear();
    ASSERT_TRUE(waitUntil([&] { return server.openConversations() == 0; }));
    EXPECT_EQ(poke({QStringLiteral("/tmp/a/B.CEF")}).exitCode, 0);
}

TEST_F(LinkServerTest, ClientsAtOnceAreEachHandledOnce)
{
    startServer();
    std::vector<std::unique_ptr<PokeProcess>> clients;
    // All six are started before any is waited for, so their requests overlap.
    for (int i = 0; i < 6; ++i)
        clients.push_back(std::make_unique<PokeProcess>(QStringList {QStringLiteral("/tmp/s/R%1.CEF").arg(i)}));
    for (auto& c : clients)
        EXPECT_EQ(c->finish().exitCode, 0);
    ASSERT_TRUE(waitUntil([&] { return pokes.size() == 6; }));
    QStringList paths;
    for (const Poke& p : pokes)
        paths << p.firstLine();
    // Delivery order is not fixed, so the paths are sorted; R0 to R5 have one digit each, so text
    // order equals numeric order.
    paths.sort();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(paths[i], QStringLiteral("/tmp/s/R%1.CEF").arg(i));
}

TEST_F(LinkServerTest, StaleSocketOfADeadServerIsReplaced)
{
    // A socket bound and abandoned, as a KIRO that crashed leaves it.
    const QByteArray path = QFile::encodeName(runDir() + QStringLiteral("/kirotest.dde"));
    // Bound but never listened on nor unlinked: the file stays, and nothing accepts on it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // Copies no terminating null; the zero-initialised address supplies it, so the path must be
    // shorter than sun_path.
    std::memcpy(address.sun_path, path.constData(), path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(QString::fromLocal8Bit(path)));

    // startServer expects Listening, so the server has to take over the stale file instead of
    // giving up.
    startServer();
    EXPECT_EQ(poke({QStringLiteral("/tmp/a/B.CEF")}).exitCode, 0);
    EXPECT_TRUE(waitUntil([&] { return pokes.size() == 1; }));
}

TEST_F(LinkServerTest, SecondInstanceLeavesTheRunningOneAlone)
{
    LinkServer& first = startServer();
    LinkServer second;
    // The upper-case name still meets the running server.
    EXPECT_EQ(second.start(kService.toUpper()), LinkServer::StartResult::AlreadyRunning);
    EXPECT_TRUE(second.errorString().contains(QLatin1String("another KIRO"))) << second.errorString().toStdString();
    EXPECT_FALSE(second.isListening());
    // Stopping the instance that never listened must leave the first one's socket in place, as the
    // next lines check.
    second.stop();

    // The running one still has its socket and its pokes.
    EXPECT_TRUE(QFileInfo::exists(first.socketPath()));
    EXPECT_EQ(poke({QStringLiteral("/tmp/a/B.CEF")}).exitCode, 0);
    EXPECT_TRUE(waitUntil([&] { return pokes.size() == 1; }));

    // Once the first has stopped, a new start takes the service.
    first.stop();
    // stop() removes the socket file, and the same object that was refused before can now start.
    EXPECT_FALSE(QFileInfo::exists(first.socketPath()));
    EXPECT_EQ(second.start(kService), LinkServer::StartResult::Listening);
}

TEST_F(LinkServerTest, NoServerIsReportedByTheClient)
{
    const PokeRun run = poke({QStringLiteral("/tmp/a/B.CEF")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.stderrText.contains(QLatin1String("not running"))) << run.stderrText.toStdString();
}

TEST_F(LinkServerTest, RuntimeFolderIsTheUsersOwnOrNone)
{
    // A runtime folder others can enter is not used: the link falls back to
    // a private folder under the temporary directory.
    ::chmod(QFile::encodeName(runDir()).constData(), 0755);
    QString error;
    const QString fallback = runtimeDirectory(&error);
    // QDir::tempPath() follows TMPDIR, which SetUp pointed into the test folder.
    EXPECT_TRUE(fallback.startsWith(QDir::tempPath() + QStringLiteral("/kiro-runtime-"))) << fallback.toStdString();
    EXPECT_EQ(QFileInfo(fallback).permissions() & (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                  QFile::ExeOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    startServer();
    // kiro_poke, given the same environment, finds the server in the same fallback folder.
    EXPECT_EQ(poke({QStringLiteral("/tmp/a/B.CEF")}).exitCode, 0);

    // A fallback folder that somebody opened up is refused, with the reason.
    qunsetenv("XDG_RUNTIME_DIR");
    ::chmod(QFile::encodeName(fallback).constData(), 0777);
    LinkServer refused;
    EXPECT_EQ(refused.start(QStringLiteral("other")), LinkServer::StartResult::Failed);
    EXPECT_TRUE(refused.errorString().contains(QLatin1String("open to other users")))
        << refused.errorString().toStdString();
    ::chmod(QFile::encodeName(fallback).constData(), 0700);
}

TEST(LinkProtocol, ServiceIsTheProgramFileUpToItsFirstDot)
{
    // The file name is cut at its first dot and lower-cased; both '/' and '\' separate folders,
    // and dots in folder names ("a.b") do not count.
    EXPECT_EQ(serviceForProgram(QStringLiteral("/usr/bin/kiro")), QStringLiteral("kiro"));
    EXPECT_EQ(serviceForProgram(QStringLiteral("C:\\ZEK\\KIRO.EXE")), QStringLiteral("kiro"));
    EXPECT_EQ(serviceForProgram(QStringLiteral("/opt/a.b/KIRO.2.EXE")), QStringLiteral("kiro"));
}

} // namespace
