#ifndef QFILTEREDPUSHBUTTON_H
#define QFILTEREDPUSHBUTTON_H

#include <QIcon>
#include <QPushButton>

// A push button that remembers the keyboard modifiers of its last press, for owners that
// offer a variant of the action under Ctrl or Alt. With icon tracking on (the default) it
// also shows the Ctrl, Alt or normal icon for the modifiers held while the mouse moves over
// it; the main window turns tracking off and keeps only the modifiers.
class QFilteredPushButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(QString ctrlModifierText READ ctrlModifierText WRITE setCtrlModifierText DESIGNABLE true SCRIPTABLE true STORED true)
public:
    explicit QFilteredPushButton(QWidget *parent = nullptr);
    ~QFilteredPushButton() override;

    QString ctrlModifierText() const { return ctrlText; }
    void setCtrlModifierText(const QString &text) { ctrlText = text; }

    bool iconTracking() const { return trackIcons; }
    void setIconTracking(bool on) { trackIcons = on; }

    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QIcon ctrlIcon;
    QIcon altIcon;
    QIcon normalIcon;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString ctrlText;
    bool trackIcons = true;
};

#endif // QFILTEREDPUSHBUTTON_H
