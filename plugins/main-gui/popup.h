#ifndef POPUP_H
#define POPUP_H

#include <QGridLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>

// A small notice that fades in at the bottom right of the screen without taking the focus and
// fades out when clicked or once it has been up long enough to be read. It keeps clear of the
// program's dialogs: their buttons stay in reach.
class PopUp : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(float popupOpacity READ getPopupOpacity WRITE setPopupOpacity)
public:
    static constexpr int edgeGap = 36;
    static constexpr int minShownMs = 8000;
    static constexpr int maxShownMs = 30000;

    explicit PopUp(QWidget *parent = nullptr);

    float getPopupOpacity() const { return popupOpacity; }
    void setPopupOpacity(float opacity);
    QString text() const { return label.text(); }
    // How long a text stays up: longer texts get their reading time, within bounds.
    static int shownMs(const QString &text);
    int remainingMs() const { return shownTimer.isActive() ? shownTimer.remainingTime() : 0; }

public slots:
    void setPopupText(const QString &text);
    void show();

private slots:
    void hideAnimation();
    void hide();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Puts the notice in the first screen corner no dialog covers; none free: it waits hidden.
    void place();

    QLabel label;
    QGridLayout layout;
    QPropertyAnimation animation;
    QTimer shownTimer;
    float popupOpacity = 0.0f;
    // Between show() and the end of the fade-out: the notice is up, or waits for room.
    bool wanted = false;
    // What was left of the reading time when the notice had to wait: it runs only while shown.
    int waitingMs = 0;
};

#endif // POPUP_H
