/*
 * Runs a small notice through a fade-in, a timed stay and a fade-out, with one animation on
 * popupOpacity serving both fades. show() starts the timer and place() picks a free corner; while
 * the notice is wanted, a filter on the whole application calls place() again when other windows
 * change. With no free corner the notice hides and its countdown pauses in waitingMs until a later
 * place() finds room.
 */
#include "popup.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

PopUp::PopUp(QWidget *parent)
    : QWidget(parent)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("popUp"));

    animation.setTargetObject(this);
    animation.setPropertyName("popupOpacity");
    connect(&animation, &QAbstractAnimation::finished, this, &PopUp::hide);
    shownTimer.setSingleShot(true);
    // Its remaining time is read back (a coarse timer may report more than it was given).
    shownTimer.setTimerType(Qt::PreciseTimer);
    connect(&shownTimer, &QTimer::timeout, this, &PopUp::hideAnimation);

    label.setObjectName(QStringLiteral("popUpText"));
    label.setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // Update names come from a download: shown as they are, never as markup.
    label.setTextFormat(Qt::PlainText);
    label.setStyleSheet(QStringLiteral("QLabel { color : white; margin-top: 6px;margin-bottom: 6px;margin-left: 10px;margin-right: 10px; }"));
    layout.addWidget(&label, 0, 0);
    setLayout(&layout);
}

void PopUp::setPopupOpacity(float opacity)
{
    popupOpacity = opacity;
    setWindowOpacity(opacity);
}

void PopUp::setPopupText(const QString &text)
{
    label.setText(text);
    adjustSize();
}

int PopUp::shownMs(const QString &text)
{
    // 50 characters give 4000 + 3000 = 7000 ms, raised to 8000; 100 give 10000; from 434 on the
    // upper bound of 30000 holds.
    return qBound(minShownMs, 4000 + 60 * text.size(), maxShownMs);
}

void PopUp::show()
{
    setWindowOpacity(0.0);
    animation.stop();
    animation.setDuration(150);
    animation.setStartValue(0.0f);
    animation.setEndValue(1.0f);
    wanted = true;
    waitingMs = 0;
    // The time is taken from the text set by now; a later setPopupText() does not change it.
    shownTimer.start(shownMs(text()));
    qApp->installEventFilter(this);
    place();
    animation.start();
}

void PopUp::place()
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const int left = area.x() + edgeGap;
    const int right = area.x() + area.width() - width() - edgeGap;
    const int top = area.y() + edgeGap;
    const int bottom = area.y() + area.height() - height() - edgeGap;
    QList<QRect> dialogs;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w != this && w->isVisible() && (qobject_cast<QDialog *>(w) || w->isModal()))
            dialogs.append(w->frameGeometry());
    }
    for (const QPoint &corner : {QPoint(right, bottom), QPoint(left, bottom), QPoint(right, top), QPoint(left, top)}) {
        const QRect spot(corner, size());
        bool covers = false;
        for (const QRect &d : qAsConst(dialogs))
            covers = covers || spot.intersects(d);
        if (!covers) {
            move(corner);
            // Coming back from a wait: the countdown goes on with what was left, not with the full
            // time.
            if (waitingMs > 0) {
                shownTimer.start(waitingMs);
                waitingMs = 0;
            }
            // The base class's show(), as this class's own would restart the fade and the timer.
            QWidget::show();
            return;
        }
    }
    if (shownTimer.isActive()) {
        // At least 1, because 0 in waitingMs means that nothing is waiting.
        waitingMs = qMax(1, shownTimer.remainingTime());
        shownTimer.stop();
    }
    QWidget::hide();
}

bool PopUp::eventFilter(QObject *watched, QEvent *event)
{
    // A dialog opened, moved or closed while the notice is up: find it a place again.
    auto *w = qobject_cast<QWidget *>(watched);
    // The filter sees an event before its window does, so placing is put off to the event loop; by
    // then the notice may be gone, hence the second look at wanted.
    if (wanted && w && w != this && w->isWindow()
        && (event->type() == QEvent::Show || event->type() == QEvent::Hide || event->type() == QEvent::Move
            || event->type() == QEvent::Resize))
        QTimer::singleShot(0, this, [this] {
            if (wanted)
                place();
        });
    return QWidget::eventFilter(watched, event);
}

void PopUp::hideAnimation()
{
    shownTimer.stop();
    // Otherwise a place() during the fade-out would start the timer again.
    waitingMs = 0;
    animation.stop();
    animation.setDuration(500);
    animation.setStartValue(1.0f);
    animation.setEndValue(0.0f);
    animation.start();
}

void PopUp::hide()
{
    // The animation's finished signal arrives after the fade-in too, with the opacity at 1; only
    // the end of a fade-out gets past this.
    if (popupOpacity != 0.0f)
        return;
    wanted = false;
    qApp->removeEventFilter(this);
    QWidget::hide();
}

void PopUp::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 180));
    painter.drawRoundedRect(rect().adjusted(5, 5, -5, -5), 10, 10, Qt::AbsoluteSize);
}

void PopUp::mousePressEvent(QMouseEvent *)
{
    hideAnimation();
}
