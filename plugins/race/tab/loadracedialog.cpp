/*
 * Lists the races of the main database and remembers the id of the one chosen. The dialog opens
 * its own connection, fills the model from it once at the start and again after each confirmed
 * removal. A double click ends in accept, which stores the id, while the Delete key and the
 * context action share one removal path.
 */
#include "loadracedialog.h"
#include "ui_loadracedialog.h"

#include "dbwrite.h"
#include "griddelegate.h"
#include "vexorace.h"

#include <QDateTime>
#include <QDebug>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSqlError>
#include <QSqlQuery>

LoadRaceDialog::LoadRaceDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::LoadRaceDialog)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    mDelegate = new GridDelegate(this);
    ui->tvRaces->setItemDelegate(mDelegate);
    ui->tvRaces->setModel(&mModel);
    mModel.setColumnsWidth(ui->tvRaces);

    // Qt finds connections by name, and opening under a name already in use replaces the earlier
    // one, so the current milliseconds are made part of it.
    mConnectionName = QStringLiteral("raceDbLd") + QString::number(QDateTime::currentMSecsSinceEpoch());
    mDb = DbWrite::openConnection(mConnectionName, VexoRace::mainDatabaseFile(),
                                  [](const QString &m) { qWarning() << "race archive:" << m; });

    // Key presses go to the focused view and not to the dialog, so they are caught by a filter on
    // the view.
    ui->tvRaces->installEventFilter(this);
    ui->tvRaces->addAction(ui->actionRemoveRace);
    fillList();
}

LoadRaceDialog::~LoadRaceDialog()
{
    // The view goes before the model it shows.
    delete ui->tvRaces;
    // Frees just the struct of widget pointers; the remaining widgets belong to the dialog and go
    // with it.
    delete ui;
    mDb.close();
}

void LoadRaceDialog::fillList()
{
    mModel.setRaces(RaceArchiveModel::readRaces(mDb, -1, "race archive:"));
}

void LoadRaceDialog::accept()
{
    const QModelIndex current = ui->tvRaces->currentIndex();
    // Without a current row the id stays -1 and the dialog is still accepted, so the id has to be
    // checked after closing.
    if (current.isValid()) {
        if (const RaceArchiveItem *item = mModel.itemAt(current.row()))
            mSelectedRaceId = item->id;
    }
    QDialog::accept();
}

void LoadRaceDialog::on_tvRaces_doubleClicked(const QModelIndex &)
{
    accept();
}

void LoadRaceDialog::on_actionRemoveRace_triggered()
{
    const QModelIndex current = ui->tvRaces->currentIndex();
    const RaceArchiveItem *item = current.isValid() ? mModel.itemAt(current.row()) : nullptr;
    if (!item)
        return;
    if (QMessageBox::question(this, tr("Удаление"), tr("Точно удалить?"), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // Copied out while the item is at hand, since fillList below replaces the rows it points into.
    const qint64 id = item->id;
    emit raceRemoved(item->guid);
    DbWrite::Transaction tx(mDb, [](const QString &m) { qWarning() << "race archive:" << m; },
                            QStringLiteral("delete race"));
    if (tx.begin()) {
        QSqlQuery q(mDb);
        q.prepare(QStringLiteral("DELETE FROM races WHERE id=:id"));
        q.bindValue(QStringLiteral(":id"), id);
        // The commit is reached only when the statement ran; a failure is logged.
        if (q.exec())
            tx.commit();
        else
            qWarning() << "race archive: delete failed:" << q.lastError().text();
    }
    // Read again after a failure too, so the list shows what the database holds.
    fillList();
}

bool LoadRaceDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->tvRaces && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        on_actionRemoveRace_triggered();
        // Returning true stops the key here, so the view does not handle it as well.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
