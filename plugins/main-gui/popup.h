#ifndef POPUP_H
#define POPUP_H

#include <QGridLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QWidget>

// A small notice that fades in at the bottom right of the screen without taking the focus and
// fades out when clicked.
class PopUp : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(float popupOpacity READ getPopupOpacity WRITE setPopupOpacity)
public:
    explicit PopUp(QWidget *parent = nullptr);

    float getPopupOpacity() const { return popupOpacity; }
    void setPopupOpacity(float opacity);
    QString text() const { return label.text(); }

public slots:
    void setPopupText(const QString &text);
    void show();

private slots:
    void hideAnimation();
    void hide();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QLabel label;
    QGridLayout layout;
    QPropertyAnimation animation;
    float popupOpacity = 0.0f;
};

#endif // POPUP_H
