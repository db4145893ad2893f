#ifndef TICKETMODAL_H
#define TICKETMODAL_H

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>

namespace TicketTest {

// Runs act on the next modal dialog once it is shown (checked on every event-loop turn, for at
// most a generous number of turns), so a test can drive a dialog that code under test exec()s.
// With a context the watch ends when the context goes, so a watch that found no dialog cannot
// act on a later test's dialog.
inline void onNextModal(std::function<void(QDialog *)> act, int turns = 2000, QObject *context = nullptr)
{
    auto *timer = new QTimer(context);
    timer->setInterval(5);
    auto left = std::make_shared<int>(turns);
    QObject::connect(timer, &QTimer::timeout, [timer, act, left] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible()) {
            timer->stop();
            timer->deleteLater();
            act(dialog);
        } else if (--*left <= 0) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

} // namespace TicketTest

#endif // TICKETMODAL_H
