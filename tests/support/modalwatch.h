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

// Polls every 10 ms for the window find() gives and runs act on it once; gives up after 20 s.
inline QPointer<QTimer> watchForWindow(const std::function<QWidget *()> &find,
                                       const std::function<void(QWidget *)> &act)
{
    auto *timer = new QTimer(qApp); // a watcher still waiting at exit goes with the application
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, since, find, act] {
        QWidget *window = find();
        if (!window && since->elapsed() < 20000)
            return;
        timer->stop();
        timer->deleteLater();
        if (window)
            act(window);
    });
    timer->start();
    return timer;
}

// Runs action on the next modal window that opens (polled until it shows or the limit passes);
// with popups, an open popup (a menu) counts as well.
inline QPointer<QTimer> onNextModal(const std::function<void(QWidget *)> &action, bool popups = false)
{
    return watchForWindow([popups]() -> QWidget * {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal && popups)
            modal = QApplication::activePopupWidget();
        return modal && modal->isVisible() ? modal : nullptr;
    }, action);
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
    return watchForWindow([] { return qobject_cast<QDialog *>(QApplication::activeModalWidget()); },
                          [act](QWidget *w) { act(static_cast<QDialog *>(w)); });
}

} // namespace TestSupport

#endif // MODALWATCH_H
