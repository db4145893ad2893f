#ifndef MODALWATCH_H
#define MODALWATCH_H

// Answers to the modal windows a form under test opens: they run their own event loop, so the
// answer has to come from a timer that waits for the window.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

namespace TestSupport {

// Runs action on the next modal window that opens (polled until it shows or the limit passes);
// with popups, an open popup (a menu) counts as well.
inline QPointer<QTimer> onNextModal(const std::function<void(QWidget *)> &action, bool popups = false)
{
    auto *timer = new QTimer(qApp); // a watcher still waiting at exit goes with the application
    auto tries = std::make_shared<int>(0);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, tries, action, popups] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal && popups)
            modal = QApplication::activePopupWidget();
        if (modal && !modal->isVisible())
            modal = nullptr;
        if (modal || ++*tries > 2000) {
            timer->stop();
            timer->deleteLater();
            if (modal)
                action(modal);
        }
    });
    timer->start();
    return timer;
}

// Answers the next message box and hands back its text.
inline QPointer<QTimer> answerNextMessage(QString *text, QMessageBox::StandardButton button = QMessageBox::Ok)
{
    return onNextModal([text, button](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return;
        *text = box->text();
        if (QAbstractButton *b = box->button(button))
            b->click();
    });
}

// Acts on the next modal dialog once it is shown (the code under test runs it with exec()).
// Returns the watcher; delete it where no dialog is expected, so it cannot act on a later one.
inline QTimer *whenModal(const std::function<void(QDialog *)> &act)
{
    auto *timer = new QTimer(qApp); // a watcher still waiting at exit goes with the application
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog && since->elapsed() < 20000)
            return;
        timer->stop();
        timer->deleteLater();
        if (dialog)
            act(dialog);
    });
    timer->start();
    return timer;
}

} // namespace TestSupport

#endif // MODALWATCH_H
