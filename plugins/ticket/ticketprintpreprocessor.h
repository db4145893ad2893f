#ifndef TICKETPRINTPREPROCESSOR_H
#define TICKETPRINTPREPROCESSOR_H

#include <QJsonObject>
#include <QString>
#include <QThread>

namespace TicketDesk {

// Prepares one safety form on a thread of its own and hands it to the print plug-in as a
// "print_results" job. Lives for one job: the desk deletes it when its thread has finished.
class PrintPreprocessor : public QThread
{
    Q_OBJECT
public:
    static constexpr const char *moduleName = "print_preprocessor";

    explicit PrintPreprocessor(QObject *parent = nullptr);

    void setTemplateName(const QString &name) { templateName = name; }
    void setPrintParams(const QJsonObject &params) { printParams = params; }
    // False when the job is already under way.
    bool startProcessing();
    // The payload run() sends; the fields are filled by the GUI thread before the start.
    QJsonObject payload() const;

signals:
    void printRun(QString module, QString event, QJsonObject jsonData);

protected:
    void run() override;

private:
    QString templateName;
    qint32 printCount = 1;
    QJsonObject printParams;
    bool preview = false;
    qint32 sortType = 0;
};

} // namespace TicketDesk

#endif // TICKETPRINTPREPROCESSOR_H
