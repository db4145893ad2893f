// Two figures of the previews: CPU used by an idle results preview of a three-sheet job over
// 10 s (it must stop repainting once nothing changes), and the time to write the results
// workbook of 60 competitors × 1,440 laps.
#include "printpreviewdialog.h"
#include "printtesthelpers.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QJsonArray>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>

static double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PrintTest::loadTahoma();
    QTemporaryDir tmp;
    QSettings store(QStringLiteral("ru.marvot42"), QStringLiteral("print_plugin"));
    store.remove(QStringLiteral("benchpreview"));
    const QJsonObject table{{"itemType", "custom_table"}, {"itemRect", PrintTest::rect(1000, 1000, 19000, 27000)},
                            {"empty", false}, {"fontName", "Tahoma"}, {"fontSize", 350}, {"tableName", "t"}};
    PrintTest::writeTemplate(store, QStringLiteral("benchpreview"), 0, {table});
    QJsonArray rows;
    for (int i = 0; i < 150; ++i)
        rows.append(QJsonArray{QJsonObject{{"printValue", QString::number(i + 1)}}});

    int status = 0;
    {
        PrintPreviewDialog dialog(&store, nullptr, QStringLiteral("default"));
        dialog.selectedTemplate = QStringLiteral("benchpreview");
        dialog.setJob(QJsonObject{{"t", QJsonObject{{"tableData", rows}}}});
        dialog.show();
        QEventLoop settle;
        QTimer::singleShot(1000, &settle, &QEventLoop::quit);
        settle.exec();
        const double cpu0 = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QEventLoop idle;
        QTimer::singleShot(10000, &idle, &QEventLoop::quit);
        idle.exec();
        const double share = (cpuSeconds() - cpu0) / (wall.elapsed() / 1000.0) * 100;
        std::printf("idle preview of a three-sheet job: %.2f %% of one core over %.1f s (%s)\n", share,
                    wall.elapsed() / 1000.0, share < 2 ? "under 2 %" : "OVER 2 %");
        if (share >= 2)
            status = 2;
    }
    {
        PrintPreviewDialog dialog(&store, nullptr, QStringLiteral("default"));
        dialog.setJob(PrintTest::resultsPayload(60, 1440));
        // The dialog's own proposal (folder and run name) is accepted.
        const QString file = tmp.filePath(QStringLiteral("Заезд 7"));
        QElapsedTimer t;
        // The file dialog is answered first; time only the writing. It opens where the user last
        // saved, set here and put back after.
        QSettings folders(QStringLiteral("ru.marvot42"), QStringLiteral("file_dialogs"));
        const QVariant usersFolder = folders.value(QStringLiteral("lastFolder"));
        folders.setValue(QStringLiteral("lastFolder"), tmp.path());
        QTimer::singleShot(50, [&]() {
            auto *fd = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (fd) {
                t.start();
                QMetaObject::invokeMethod(fd, "accept");
            }
        });
        dialog.on_pbSaveXLS_clicked();
        const qint64 ms = t.isValid() ? t.elapsed() : -1;
        if (usersFolder.isValid())
            folders.setValue(QStringLiteral("lastFolder"), usersFolder);
        else
            folders.remove(QStringLiteral("lastFolder"));
        std::printf("results workbook 60 x 1440 laps: %lld ms, %lld bytes (%s)\n", static_cast<long long>(ms),
                    static_cast<long long>(QFileInfo(file).size()), ms >= 0 && ms < 5000 ? "under 5 s" : "OVER 5 s");
        if (ms < 0 || ms >= 5000)
            status = 2;
    }
    store.remove(QStringLiteral("benchpreview"));
    return status;
}
