/*
 * Posts percent-encoded forms and passes each parsed answer to the handler given with its request.
 * Callers run setAccess() first, since post() copies the TLS configuration and time limit into the
 * request at that moment. Pending handlers are kept by reply pointer until finished() takes them
 * out, so several requests can be under way at once.
 */
#include "servicerequest.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

ServiceRequest::ServiceRequest(const char *who, QObject *parent)
    : QObject(parent)
    , who(who)
    , network(new QNetworkAccessManager(this))
{
    connect(network, &QNetworkAccessManager::finished, this, &ServiceRequest::finished);
}

ServiceRequest::~ServiceRequest() = default;

void ServiceRequest::setAccess(const QSslConfiguration &ssl, int timeout)
{
    sslConfiguration = ssl;
    timeoutMs = timeout;
}

// Works on UTF-8 bytes, not characters: "Я" is the bytes D0 AF and becomes "%D0%AF". A space
// becomes "%20", not "+".
QByteArray ServiceRequest::formValue(const QByteArray &utf8, bool keepEscapes)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    // Three output bytes per input byte is the worst case, so the buffer need not grow.
    out.reserve(utf8.size() * 3);
    for (int i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                                || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            // With keepEscapes "%41" stays "%41", while the lone sign in "100%" becomes "%25"
            // because two hex digits must follow it.
            out.append(c);
        } else if (keepEscapes && c == '%' && i + 2 < utf8.size() && isHex(utf8.at(i + 1)) && isHex(utf8.at(i + 2))) {
            out.append(utf8.mid(i, 3));
            i += 2;
        } else {
            // Plain char may be signed; without the cast a byte such as D0 would give a negative
            // index into hex.
            const auto b = static_cast<unsigned char>(c);
            out.append('%');
            out.append(hex[b >> 4]);
            out.append(hex[b & 0x0f]);
        }
    }
    return out;
}

QByteArray ServiceRequest::formBody(const Fields &fields)
{
    QByteArray body;
    for (const auto &field : fields) {
        if (!body.isEmpty())
            body.append('&');
        body.append(field.first).append('=').append(field.second);
    }
    return body;
}

void ServiceRequest::post(const QString &url, const Fields &fields, const AnswerHandler &onAnswer)
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setSslConfiguration(sslConfiguration);
    // An unanswered request must end, or whatever waits on it would wait for good.
    request.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = network->post(request, formBody(fields));
    if (onAnswer)
        handlers.insert(reply, onAnswer);
}

void ServiceRequest::finished(QNetworkReply *reply)
{
    reply->deleteLater();
    // Taken out before it is called, so the entry is gone even if the handler posts a new request.
    const AnswerHandler handler = handlers.take(reply);
    Answer answer;
    answer.delivered = reply->error() == QNetworkReply::NoError;
    if (!answer.delivered) {
        answer.error = reply->errorString();
        qWarning("%s: %s: %s", who, qPrintable(reply->url().path()), qPrintable(answer.error));
    } else if (handler) {
        // A body that is not a JSON object still counts as delivered: isObject stays false and
        // object is empty.
        const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
        answer.isObject = doc.isObject();
        answer.object = doc.object();
    }
    if (handler)
        handler(answer);
}
