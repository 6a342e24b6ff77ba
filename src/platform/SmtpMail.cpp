/*
 * Builds a MIME mail and sends it over SMTP with libcurl. BuildMailMessage() writes headers and a
 * multipart/mixed body: it strips CR and LF from header values, encodes names outside ASCII as RFC
 * 2047 words and file names as RFC 2231 parameters, and base64-encodes the text and every
 * attachment. SmtpSession owns one curl easy handle for its whole lifetime. send() sets the
 * envelope, TLS and login options on that handle, then runs curl_easy_perform() on a worker thread
 * while a local event loop spins, with readUpload() feeding the built bytes. Afterwards it maps
 * the curl and server reply codes to the result codes listed in the header.
 */
#include "platform/SmtpMail.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QUuid>

#include <curl/curl.h>

#include <mutex>

namespace kiro {

namespace {

const QByteArray kCrLf = QByteArrayLiteral("\r\n");

// A header value can never start a header of its own.
QString headerValue(QString value)
{
    value.remove(u'\r');
    value.remove(u'\n');
    return value;
}

bool isPlainAscii(const QString& text)
{
    for (QChar c : text) {
        // Only printable ASCII counts as plain, so a tab or any character outside ASCII makes the
        // text encoded.
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

// RFC 2047 encoded words of at most 75 characters each, folded onto
// continuation lines; a character is never split between two words.
QByteArray encodedWords(const QString& text)
{
    if (isPlainAscii(text))
        return text.toUtf8();
    QList<QByteArray> words;
    QByteArray chunk;
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is taken whole, so toUtf8 always sees a complete code point; a lone
        // high surrogate at the end is taken alone.
        const qsizetype n = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QByteArray bytes = text.mid(i, n).toUtf8();
        // 45 bytes base64-encode to exactly 60 characters. Adding the 12 characters of
        // "=?UTF-8?B?" and "?=" gives 72, within the limit of 75.
        if (chunk.size() + bytes.size() > 45) {
            words << chunk;
            chunk.clear();
        }
        chunk += bytes;
        i += n;
    }
    if (!chunk.isEmpty())
        words << chunk;
    QByteArray out;
    for (const QByteArray& w : words) {
        // Every word after the first goes on a continuation line that starts with a space.
        if (!out.isEmpty())
            out += kCrLf + ' ';
        out += "=?UTF-8?B?" + w.toBase64() + "?=";
    }
    return out;
}

const QRegularExpression& namedAddress()
{
    // The name is captured non-greedily: "Ann <a@b>" gives "Ann" and "a@b", while a bare "a@b"
    // does not match at all.
    static const QRegularExpression re(QStringLiteral("^\\s*(.*?)\\s*<([^<>]+)>\\s*$"));
    return re;
}

QByteArray addressHeader(const QString& entry)
{
    const QString value = headerValue(entry);
    const QRegularExpressionMatch m = namedAddress().match(value);
    // A bare address, or one with an empty name such as "<a@b>", passes through trimmed.
    if (!m.hasMatch() || m.captured(1).isEmpty())
        return value.trimmed().toUtf8();
    QString name = m.captured(1);
    if (isPlainAscii(name)) {
        // Quotes are dropped so the name can be wrapped in quotes without escaping: Ann "A" <a@b>
        // becomes "Ann A" <a@b>.
        name.remove(u'"');
        return '"' + name.toUtf8() + "\" <" + m.captured(2).toUtf8() + '>';
    }
    return encodedWords(name) + " <" + m.captured(2).toUtf8() + '>';
}

QByteArray addressList(const QStringList& entries)
{
    QList<QByteArray> parts;
    for (const QString& e : entries)
        parts << addressHeader(e);
    // Each address goes on its own folded line.
    return parts.join(QByteArrayLiteral(",\r\n "));
}

QByteArray base64Lines(const QByteArray& data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    // The reservation counts 2 bytes of CRLF per full 76-character line, plus 2 for the last line.
    out.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
    // Every line ends in CRLF and only the last one may be shorter than 76 characters; empty data
    // gives empty output.
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        out += encoded.mid(i, 76) + kCrLf;
    return out;
}

// filename*=UTF-8''... of RFC 2231: every byte outside its attribute
// characters percent-encoded.
QByteArray rfc2231(const QString& name)
{
    static const QByteArray attrChars = QByteArrayLiteral("!#$&+-.^_`|~");
    QByteArray out = "UTF-8''";
    for (char ch : name.toUtf8()) {
        const auto c = static_cast<unsigned char>(ch);
        // For example, "ä.txt" becomes UTF-8''%C3%A4.txt and a space becomes %20.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || attrChars.contains(ch))
            out += ch;
        else
            out += '%' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
    }
    return out;
}

// The plain name for clients that do not read RFC 2231.
QByteArray asciiFileName(const QString& name)
{
    QByteArray out;
    for (QChar c : name)
        out += (c.unicode() >= 0x20 && c.unicode() < 0x7f && c != u'"' && c != u'\\') ? char(c.unicode()) : '_';
    return out;
}

void initCurlOnce()
{
    static std::once_flag once;
    // curl_global_init must run once before any handle is made; call_once keeps it to a single
    // call across all sessions and threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Cursor over the bytes being uploaded; offset counts the bytes already handed to curl.
struct Upload {
    const QByteArray* data = nullptr;
    qsizetype offset = 0;
};

size_t readUpload(char* buffer, size_t size, size_t count, void* user)
{
    auto* upload = static_cast<Upload*>(user);
    const qsizetype left = upload->data->size() - upload->offset;
    // Copies at most size*count bytes per call. Returning 0 once everything has been sent tells
    // curl the upload has ended.
    const qsizetype n = std::min<qsizetype>(left, static_cast<qsizetype>(size * count));
    if (n > 0) {
        memcpy(buffer, upload->data->constData() + upload->offset, static_cast<size_t>(n));
        upload->offset += n;
    }
    return static_cast<size_t>(n);
}

} // namespace

QString MailAddressOf(const QString& entry)
{
    const QRegularExpressionMatch m = namedAddress().match(entry);
    // Without angle brackets the whole entry, trimmed, is the address.
    return (m.hasMatch() ? m.captured(2) : entry).trimmed();
}

QByteArray BuildMailMessage(const MailMessage& message, QString* error, int* mapiResult)
{
    // The base64 alphabet has no '_', so no base64 line of a part can equal the "=_kiro_"
    // delimiter.
    const QByteArray boundary = "=_kiro_" + QUuid::createUuid().toByteArray(QUuid::Id128);
    QString domain = MailAddressOf(message.from).section(u'@', 1);
    if (domain.isEmpty())
        domain = QStringLiteral("localhost");

    QByteArray out;
    out += "From: " + addressHeader(message.from) + kCrLf;
    // An empty To or Cc list produces no header at all.
    if (!message.to.isEmpty())
        out += "To: " + addressList(message.to) + kCrLf;
    if (!message.cc.isEmpty())
        out += "Cc: " + addressList(message.cc) + kCrLf;
    out += "Subject: " + encodedWords(headerValue(message.subject)) + kCrLf;
    out += "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() + kCrLf;
    out += "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '@' + domain.toUtf8() + '>' +
        kCrLf;
    out += "MIME-Version: 1.0" + kCrLf;
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + '"' + kCrLf + kCrLf;

    out += "--" + boundary + kCrLf;
    out += "Content-Type: text/plain; charset=UTF-8" + kCrLf;
    out += "Content-Transfer-Encoding: base64" + kCrLf + kCrLf;
    QString body = message.body;
    // CRLF is first folded to LF so it is not doubled, then every LF becomes CRLF: "a\r\nb\nc"
    // becomes "a\r\nb\r\nc".
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    body.replace(u'\n', QStringLiteral("\r\n"));
    out += base64Lines(body.toUtf8());

    for (const QString& path : message.attachments) {
        QFile file(path);
        // The first attachment that cannot be opened stops the whole message, and nothing is
        // returned.
        if (!file.open(QIODevice::ReadOnly)) {
            if (error)
                *error = path + QStringLiteral(": ") + file.errorString();
            if (mapiResult)
                *mapiResult = file.exists() ? 12 : 11;
            return {};
        }
        const QString name = headerValue(QFileInfo(path).fileName());
        out += "--" + boundary + kCrLf;
        out += "Content-Type: application/octet-stream; name=\"" + asciiFileName(name) + '"' + kCrLf;
        out += "Content-Transfer-Encoding: base64" + kCrLf;
        // Both parameters are written: filename for clients that read only ASCII, and filename*
        // carrying the full UTF-8 name.
        out += "Content-Disposition: attachment; filename=\"" + asciiFileName(name) + "\";" + kCrLf +
            " filename*=" + rfc2231(name) + kCrLf + kCrLf;
        out += base64Lines(file.readAll());
    }
    // The trailing "--" on the delimiter closes the multipart body.
    out += "--" + boundary + "--" + kCrLf;
    return out;
}

QString SmtpSettings::serverName() const
{
    // For example, server "smtp.local" with port 587 gives "smtp.local:587".
    return QStringLiteral("%1:%2").arg(server).arg(port);
}

struct SmtpSession::Handle {
    CURL* curl = nullptr;
};

SmtpSession::SmtpSession(const SmtpSettings& settings, const QString& password)
    : m_settings(settings)
    , m_password(password)
    , m_handle(std::make_unique<Handle>())
{
    initCurlOnce();
    // curl_easy_init may return null; send() checks for that and reports failure.
    m_handle->curl = curl_easy_init();
}

SmtpSession::~SmtpSession()
{
    // Cleaning up the handle also closes the connection that was kept open between messages.
    if (m_handle->curl)
        curl_easy_cleanup(m_handle->curl);
}

SmtpResult SmtpSession::send(const QString& from, const QStringList& recipients, const QByteArray& message)
{
    CURL* curl = m_handle->curl;
    if (!curl)
        return {2, QStringLiteral("%1: the mail library could not be started.").arg(m_settings.serverName())};

    QString host = m_settings.server;
    // An IPv6 literal must be bracketed inside a URL: "::1" becomes "[::1]".
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']';
    const bool implicitTls = m_settings.security == SmtpSettings::Security::Tls;
    const QByteArray url =
        (QStringLiteral("%1://%2:%3").arg(implicitTls ? QStringLiteral("smtps") : QStringLiteral("smtp"), host)
             .arg(m_settings.port))
            .toUtf8();
    // Envelope addresses are bare and bracketed: "Ann <a@b>" becomes "<a@b>". The recipients
    // passed in can include addresses that never appear in the headers.
    const QByteArray mailFrom = '<' + MailAddressOf(from).toUtf8() + '>';
    const QByteArray user = m_settings.user.toUtf8();
    const QByteArray password = m_password.toUtf8();
    const QByteArray caFile = m_settings.caFile.toLocal8Bit();
    curl_slist* rcpt = nullptr;
    for (const QString& r : recipients)
        rcpt = curl_slist_append(rcpt, ('<' + MailAddressOf(r).toUtf8() + '>').constData());

    // The cursor lives on this stack frame; readUpload reads the message through it until perform
    // returns.
    Upload upload{&message, 0};
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // Needed because perform runs off the main thread; without it libcurl may use signals for its
    // timeouts.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, mailFrom.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
    // The value is at least 1, because a timeout of 0 would mean that curl never times out.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(std::max(1, m_settings.timeoutSeconds)));
    // Certificates are always checked; a private authority comes in CAFile.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // Level 2 requires the certificate to match the host name.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    // With CURLUSESSL_ALL, STARTTLS is required: if the server does not offer it, the transfer
    // fails instead of going on in plain text.
    curl_easy_setopt(curl, CURLOPT_USE_SSL,
                     m_settings.security == SmtpSettings::Security::None ? static_cast<long>(CURLUSESSL_NONE)
                                                                         : static_cast<long>(CURLUSESSL_ALL));
    // No password ever goes out over a connection without TLS.
    if (!user.isEmpty() && m_settings.security != SmtpSettings::Security::None) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }

    CURLcode rc = CURLE_OK;
    QEventLoop loop;
    // The lambda captures by reference. The locals stay alive because this frame waits in the loop
    // and then in wait() until the thread has ended.
    QThread* worker = QThread::create([&] { rc = curl_easy_perform(curl); });
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // wait() makes sure the thread has fully returned before its object is deleted.
    worker->wait();
    delete worker;

    long response = 0;
    // The server's last reply code, or 0 if none was received, for example when the connection
    // failed.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response);
    // The handle outlives this call and is reused by the next send(), so it must not keep pointers
    // to the recipient list or the buffer, which are freed below.
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(rcpt);

    if (rc == CURLE_OK)
        return {};
    // curl's detailed error text is preferred over the generic text for the code.
    const QString what = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(rc));
    SmtpResult result;
    // For example: "Server smtp.local:587: Login denied (reply 535)".
    result.cause = response > 0
        ? QStringLiteral("Server %1: %2 (reply %3)").arg(m_settings.serverName(), what).arg(response)
        : QStringLiteral("Server %1: %2").arg(m_settings.serverName(), what);
    // Mapped to the header's codes: a denied login or reply 535 gives 3, 552 gives 18, 452 gives
    // 10, and a send error with a reply of 500 or above (but not 530) whose text starts with
    // "RCPT" gives 14. Anything else gives 2.
    if (rc == CURLE_LOGIN_DENIED || response == 535)
        result.code = 3;
    else if (response == 552)
        result.code = 18;
    else if (response == 452)
        result.code = 10;
    else if (rc == CURLE_SEND_ERROR && response >= 500 && response != 530 && what.startsWith(QLatin1String("RCPT")))
        result.code = 14;
    else
        result.code = 2;
    return result;
}

} // namespace kiro
