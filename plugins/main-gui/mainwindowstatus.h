#ifndef MAINWINDOWSTATUS_H
#define MAINWINDOWSTATUS_H

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class PopUp;
class QLabel;
class QStatusBar;
class QWidget;

// The main window's status area: the decoder's label, one label per retranslator and the
// loop-break warning, one per LED scoreboard, the SMS-Timing and online-server labels, and the
// pop-up notice (updates, file trouble, failed prints). It owns those labels and what they
// last showed, so the device and service events change them here and nowhere else; the window
// only gives it the status bar and enables its own scoreboard controls when told.
class MainWindowStatus : public QObject
{
    Q_OBJECT
public:
    // window: the parent the scoreboard, SMS-Timing and server labels are made with.
    MainWindowStatus(QStatusBar *bar, QWidget *window);
    ~MainWindowStatus() override;

    void decoderPresent(const QJsonObject &payload);
    void decoderAbsent(const QJsonObject &payload);
    void diagParams(const QJsonObject &payload);
    void retranslatorsState(const QJsonObject &payload);
    void ledScoreboardState(const QJsonObject &payload);
    void smsTimingState(const QJsonObject &payload);
    void serverStatus(const QJsonObject &payload);
    void updateReceived(const QJsonObject &payload);
    // A file of some plug-in could not be written or read whole (file_write_failed,
    // state_file_damaged, state_file_torn): the pop-up notice tells the operator.
    void fileTrouble(const QString &event, const QJsonObject &payload);
    // A plug-in's notice for the operator ("message"), as it wrote it.
    void operatorNotice(const QJsonObject &payload);
    // A print that failed: its reason in the notice.
    void printFailed(const QJsonObject &payload);

    struct StatusIndicator
    {
        int id = 0;
        bool inSync = false;
        bool seen = false;
        QLabel *label = nullptr;
    };
    QList<StatusIndicator *> statusIndicators;
    QMap<QString, QLabel *> scoreboardLabels;
    QLabel *smsTimingLabel = nullptr;
    QLabel *serverLabel = nullptr;
    QLabel *decoderLabel() const { return decoderStateLabel; }
    PopUp *popUp = nullptr;

    static const QString redLabelStyle;
    static const QString greenLabelStyle;
    static const QString yellowLabelStyle;

signals:
    // A scoreboard answered: the window offers the start-light variant (a start-light board)
    // and the scoreboard's controls, video among them when the board plays it.
    void scoreboardConnected(bool startLightBoard, bool canPlayVideo);

private:
    static void setLabel(QLabel *label, const QString &text, const QString &style);
    StatusIndicator *addIndicator(int id, const QString &objectName, const QString &text, const QString &style);

    QStatusBar *bar = nullptr;
    QWidget *window = nullptr;
    QLabel *decoderStateLabel = nullptr;
};

#endif // MAINWINDOWSTATUS_H
