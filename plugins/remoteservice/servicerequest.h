#ifndef SERVICEREQUEST_H
#define SERVICEREQUEST_H

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// The online service's requests, written once for the plug-in (in its own thread) and its
// settings page (in the GUI thread). It owns the network access of its thread, builds every
// request the same way (a percent-encoded form, the TLS configuration with the track's CA,
// a time limit) and reads every answer the same way (a network error logged, the body taken as
// a JSON object), then hands the answer to the handler the request was posted with.
class ServiceRequest : public QObject
{
    Q_OBJECT
public:
    // Form fields: names and values already encoded (formValue).
    using Fields = QList<QPair<QByteArray, QByteArray>>;

    struct Answer
    {
        bool delivered = false;   // no network error
        QString error;            // the network's text when not delivered
        bool isObject = false;    // the body is a JSON object
        QJsonObject object;
    };
    using AnswerHandler = std::function<void(const Answer &)>;

    // `who` leads the log lines of failed requests.
    explicit ServiceRequest(const char *who, QObject *parent = nullptr);
    ~ServiceRequest() override;

    void setAccess(const QSslConfiguration &ssl, int timeoutMs);
    // Posts the form to url; onAnswer, when given, gets the answer once the request ends.
    void post(const QString &url, const Fields &fields, const AnswerHandler &onAnswer = AnswerHandler());

    // Form field text: every byte but letters, digits, "-", ".", "_", "~" percent-encoded;
    // with keepEscapes, "%XX" sequences already in the text go through unchanged.
    static QByteArray formValue(const QByteArray &utf8, bool keepEscapes = false);
    static QByteArray formValue(const QString &text) { return formValue(text.toUtf8(), false); }
    // name=value pairs joined by "&".
    static QByteArray formBody(const Fields &fields);

private:
    void finished(QNetworkReply *reply);

    const char *who;
    QNetworkAccessManager *network = nullptr;
    QSslConfiguration sslConfiguration;
    int timeoutMs = 30000;
    QHash<QNetworkReply *, AnswerHandler> handlers;
};

#endif // SERVICEREQUEST_H
