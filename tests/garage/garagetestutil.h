#ifndef GARAGETESTUTIL_H
#define GARAGETESTUTIL_H

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace GarageTest {

// Acts on the next modal dialog once it is shown (the code under test runs it with exec()).
// Returns the watcher; delete it where no dialog is expected, so it cannot act on a later one.
inline QTimer *whenModal(const std::function<void(QDialog *)> &act)
{
    auto *timer = new QTimer;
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

inline void saveScreenshot(QWidget *widget, const QString &name)
{
    const QString dir = QStringLiteral(LAPVANE_TESTS_BIN_DIR "/../screenshots");
    QDir().mkpath(dir);
    widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace GarageTest

#endif // GARAGETESTUTIL_H
