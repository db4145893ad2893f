#ifndef TIMINGDISPLAYWIDGET_H
#define TIMINGDISPLAYWIDGET_H

#include <QWebEngineView>

namespace Ui {
class TimingDisplayWidget;
}

// The frameless web view on the track's display: a configured link, or the embedded timing page.
class TimingDisplayWidget : public QWebEngineView
{
    Q_OBJECT
public:
    explicit TimingDisplayWidget(const QString &link, QWidget *parent = nullptr);
    ~TimingDisplayWidget() override;

    static QString embeddedPage() { return QStringLiteral("qrc:/web-resources/streampage.html"); }
    void setLinkUrl(const QString &link);
    QString link() const { return linkUrl; }

private:
    void loadLink();

    QString linkUrl;
    Ui::TimingDisplayWidget *ui;
};

#endif // TIMINGDISPLAYWIDGET_H
