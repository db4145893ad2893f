#ifndef OPERATORNOTICE_H
#define OPERATORNOTICE_H

#include <QJsonObject>
#include <QString>

// Something the operator must know that no window of the sender may ask about (found while the
// plug-ins load, or by a worker thread): the main window shows the message in its pop-up and
// the database plug-in writes it to the system log.
namespace OperatorNotice {

inline constexpr char event[] = "operator_notice";

// message: the operator's text, already translated; logData: what the system log keeps beside it.
inline QJsonObject payload(const QString &message, const QJsonObject &logData = QJsonObject())
{
    QJsonObject p{{QStringLiteral("message"), message}};
    if (!logData.isEmpty())
        p.insert(QStringLiteral("logData"), logData);
    return p;
}

} // namespace OperatorNotice

#endif // OPERATORNOTICE_H
