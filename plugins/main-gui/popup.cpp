#include "popup.h"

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

void PopUp::show()
{
    setWindowOpacity(0.0);
    animation.stop();
    animation.setDuration(150);
    animation.setStartValue(0.0f);
    animation.setEndValue(1.0f);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    move(area.x() + area.width() - width() - 36, area.y() + area.height() - height() - 36);
    QWidget::show();
    animation.start();
}

void PopUp::hideAnimation()
{
    animation.stop();
    animation.setDuration(500);
    animation.setStartValue(1.0f);
    animation.setEndValue(0.0f);
    animation.start();
}

void PopUp::hide()
{
    if (popupOpacity == 0.0f)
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
