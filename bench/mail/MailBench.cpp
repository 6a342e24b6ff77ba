// Purchase orders mailed directly: a 200-product project's transfer file
// sent to a real mail server on this machine (tests/support/smtp_server.py),
// against libcurl sending the same message bytes, prebuilt, to the same
// server in the same run (ratio_to_bare_curl). The target: 1 s a message.

#include "platform/SmtpMail.h"
#include "platform/ThmMAPI.h"
#include "support/MailServer.h"
#include "support/RecordingInteraction.h"
#include "tree/transfer/DumpFile.h"

#include "../support/TransferProject.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <algorithm>
#include <vector>

using namespace kiro;
using kiro::test::s;

namespace {

// libcurl's read callback for the upload. It copies up to size × count bytes from the front of
// pending, drops them from it and returns how many it copied. Once pending is empty it returns 0,
// which ends the upload.
size_t readBytes(char* buffer, size_t size, size_t count, void* user)
{
    auto* pending = static_cast<QByteArray*>(user);
    const size_t n = std::min<size_t>(size * count, static_cast<size_t>(pending->size()));
    memcpy(buffer, pending->constData(), n);
    pending->remove(0, static_cast<qsizetype>(n));
    return n;
}

// The floor: one prebuilt message, one libcurl transfer on a fresh handle.
// Milliseconds, the median of five.
double bareCurlMs(int port, const QByteArray& message)
{
    std::vector<double> rounds;
    const QByteArray url = QStringLiteral("smtp://127.0.0.1:%1").arg(port).toUtf8();
    for (int round = 0; round < 5; ++round) {
        // Each round gets a fresh copy, because readBytes consumes the bytes as it sends them.
        QByteArray pending = message;
        QElapsedTimer timer;
        // Creating and cleaning up the handle are timed as well, so each round pays for a whole
        // transfer on a new handle.
        timer.start();
        CURL* curl = curl_easy_init();
        curl_slist* rcpt = curl_slist_append(nullptr, "<orders@zek-dem.example>");
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_MAIL_FROM, "<asa@kiro.example>");
        curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, readBytes);
        curl_easy_setopt(curl, CURLOPT_READDATA, &pending);
        // The upload size is given up front as the size of the whole message.
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
        const CURLcode rc = curl_easy_perform(curl);
        curl_slist_free_all(rcpt);
        curl_easy_cleanup(curl);
        // Any failed transfer ends the measurement with -1, and then ratio_to_bare_curl is not
        // reported.
        if (rc != CURLE_OK)
            return -1;
        rounds.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(rounds.begin(), rounds.end());
    // The middle of the five sorted times, at index 2.
    return rounds[rounds.size() / 2];
}

void SendTransferFileOverSmtp(benchmark::State& state)
{
    kiro::test::RecordingInteraction messages;
    kiro::test::ProjectDb source;
    // Fills project PRJ and writes it as the one item of a transfer file. The block ends the
    // writer before the file is attached.
    kiro::bench::fillProject(source.connection(), s("PRJ"));
    QTemporaryDir dir;
    const QString file = dir.filePath(s("Bench 1.KIRO_PRJ"));
    {
        TDumpFilePut put(file);
        put.WriteHeader({1, s("Bench"), 1});
        put.WriteItem(source.connection(), 1, s("PRJ"));
        put.finish();
    }
    kiro::test::MailServer server;
    if (!server.start({})) {
        state.SkipWithError("the test mail server did not start");
        return;
    }
    SmtpSettings smtp;
    smtp.server = s("127.0.0.1");
    smtp.port = server.port();
    smtp.security = SmtpSettings::Security::None;
    smtp.from = s("asa@kiro.example");
    // The baseline message is built once, before the loop and off its clock, with the same sender,
    // recipient, body and attachment.
    const QByteArray prebuilt =
        BuildMailMessage({smtp.from, {s("orders@zek-dem.example")}, {}, s("Bench"), s(" "), {file}});
    const double baselineMs = bareCurlMs(server.port(), prebuilt);

    qint64 timedNs = 0;
    // Each iteration times the whole order as the command sends it: building the object, logging
    // on, building the message and sending it.
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // As the purchase-order command does it: log on, build, send.
        ThmMAPI mapi;
        mapi.setSmtp(smtp);
        mapi.Logon();
        mapi.Recipients.Receiver = {s("orders@zek-dem.example")};
        mapi.Subject = s("KIRO - Purchase order (DEM): Bench 1");
        mapi.Message = {s(" ")};
        mapi.Attachments = {file};
        mapi.Options.ShowDialog = false;
        // A failed send ends the benchmark without setting any counters.
        if (!mapi.Send()) {
            state.SkipWithError("the message was not sent");
            return;
        }
        timedNs += timer.nsecsElapsed();
    }
    // Reports the size of the attached file and of the built message, in kB.
    state.counters["file_kB"] = double(QFileInfo(file).size()) / 1024.0;
    state.counters["message_kB"] = double(prebuilt.size()) / 1024.0;
    state.counters["bare_curl_ms"] = baselineMs;
    // Average milliseconds per message divided by the baseline. For example, five messages
    // totalling 2 500 ms against a 50 ms baseline give 10. It is set only when iterations ran and
    // the baseline succeeded.
    if (state.iterations() > 0 && baselineMs > 0)
        state.counters["ratio_to_bare_curl"] = double(timedNs) / 1e6 / double(state.iterations()) / baselineMs;
}
// Exactly five messages are sent.
BENCHMARK(SendTransferFileOverSmtp)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    // Sending waits in an event loop, as it does in the window.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
