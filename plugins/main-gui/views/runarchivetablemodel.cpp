/*
 * Feeds the archive list from JSON and lets the user rename a run in its cell. setRuns replaces
 * the rows, setLoadedRun remembers which run is open, and data combines both into text and row
 * colours. An accepted edit goes through setData, which stores the name in the row and then emits
 * two signals that carry it onwards. The key handler at the end makes Return act as a double click
 * on the current row.
 */
#include "runarchivetablemodel.h"

#include "timeformat.h"

#include <QKeyEvent>

RunArchiveTableModel::RunArchiveTableModel()
    : ClearbackgroundTableModel(nullptr)
{
    const int centred = Qt::AlignHCenter | Qt::AlignVCenter;
    columns = {
        {tr("#"), 1, 40, QStringLiteral("POS"), centred},
        {tr("Название\nзаезда"), 1, 120, QStringLiteral("RUNNAME"), centred},
        {tr("Начало\nзаезда"), 1, 130, QStringLiteral("RUNSTART"), centred},
        {tr("Длительность\nзаезда"), 2, 100, QStringLiteral("RUNDURATION"), centred},
        {tr("Количество\nучастников"), 2, 80, QStringLiteral("RUNCOMPETITORSCOUNT"), centred},
        {tr("Лучший\nрезультат"), 2, 100, QStringLiteral("BESTRESULT"), centred},
    };
}

RunArchiveTableModel::~RunArchiveTableModel() = default;

int RunArchiveTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

// The whole list changes at once: announced as a reset, so views never read rows that are gone.
void RunArchiveTableModel::setRuns(const QJsonArray &runs)
{
    beginResetModel();
    rows.clear();
    for (const QJsonValue &v : runs) {
        const QJsonObject o = v.toObject();
        ArchiveRunItem item;
        item.id = o.value("id").toInt(0);
        item.runName = o.value("runName").toString();
        item.runGuid = o.value("runGuid").toString();
        item.runStart = QDateTime::fromString(o.value("runStart").toString(), Qt::ISODateWithMs);
        // The first parse expects milliseconds; a start time it rejects is tried again as plain
        // ISO. If both fail, the date stays invalid and its cell is empty.
        if (!item.runStart.isValid())
            item.runStart = QDateTime::fromString(o.value("runStart").toString(), Qt::ISODate);
        item.runCompetitorsCount = o.value("runCompetitorsCount").toInt(0);
        item.runDuration = o.value("runDuration").toInt(0);
        item.runBestLapTime = o.value("runBestLapTime").toInt(0);
        rows.append(item);
    }
    endResetModel();
}

void RunArchiveTableModel::setLoadedRun(const QJsonObject &results)
{
    // Results without a runId leave the marked run as it is. A runId that is present but not a
    // number, such as null, sets -1 and so removes the mark.
    if (!results.contains("runId"))
        return;
    // The loaded run affects only colours, but both the old and the new row must be redrawn, which
    // the layout signals bring about without moving a row.
    emit layoutAboutToBeChanged();
    loadedRunId = results.value("runId").isDouble() ? results.value("runId").toInt() : -1;
    emit layoutChanged();
}

int RunArchiveTableModel::getRunId(int row) const
{
    // Callers can pass the row of an invalid index, which is -1, and get -1 back.
    return row >= 0 && row < rows.size() ? rows.at(row).id : -1;
}

QVariant RunArchiveTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows.size() || index.column() >= columns.size())
        return ClearbackgroundTableModel::data(index, role);
    const ArchiveRunItem &item = rows.at(index.row());
    const QString key = columnKey(index.column());
    // The edit role returns the same text as the display role, so the name editor opens with the
    // current name.
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (key == QLatin1String("POS"))
            return index.row() + 1;
        if (key == QLatin1String("RUNNAME"))
            return item.runName;
        if (key == QLatin1String("RUNSTART"))
            return item.runStart.isValid() ? item.runStart.toString(QStringLiteral("dd.MM.yyyy      HH:mm:ss")) : QString();
        if (key == QLatin1String("RUNDURATION")) {
            // The duration is in milliseconds and drops the fraction: 754000 gives "12:34" and
            // 3725000 gives "1:02:05". Anything under one second leaves the cell empty.
            const int s = item.runDuration / 1000;
            if (s <= 0)
                return QString();
            if (s < 3600)
                return QString::asprintf("%d:%02d", s / 60, s % 60);
            return QString::asprintf("%d:%02d:%02d", s / 3600, (s % 3600) / 60, s % 60);
        }
        // A count of 0 shows as an empty cell rather than as a zero.
        if (key == QLatin1String("RUNCOMPETITORSCOUNT"))
            return item.runCompetitorsCount != 0 ? QVariant(item.runCompetitorsCount) : QVariant(QString());
        if (key == QLatin1String("BESTRESULT"))
            return formatLapTime(item.runBestLapTime);
    }
    if (role == Qt::BackgroundRole) {
        // The order of the checks sets the priority: the loaded run is green even if it started
        // today, then today's runs get the base brush, and the rest are grey.
        if (item.id == loadedRunId)
            return green;
        // The start is converted to local time first, so that "today" means the operator's day and
        // not the day in the time zone of the stored value.
        if (item.runStart.isValid() && item.runStart.toLocalTime().date() == QDate::currentDate())
            return backgroundBrush;
        return grey;
    }
    return ClearbackgroundTableModel::data(index, role);
}

Qt::ItemFlags RunArchiveTableModel::flags(const QModelIndex &index) const
{
    // Only the name column gains the editable flag; setData checks the same column key, so the two
    // have to change together.
    Qt::ItemFlags f = ClearbackgroundTableModel::flags(index);
    if (index.isValid() && columnKey(index.column()) == QLatin1String("RUNNAME"))
        f |= Qt::ItemIsEditable;
    return f;
}

bool RunArchiveTableModel::setData(const QModelIndex &index, const QVariant &value, int)
{
    // The editable view's notice that an edit begins is never a name.
    if (value.toString() == QLatin1String("editStarted"))
        return false;
    if (!index.isValid() || index.row() >= rows.size() || columnKey(index.column()) != QLatin1String("RUNNAME"))
        return false;
    // The row is updated before the signals go out, so a slot that reads the model sees the new
    // name. The second signal also carries the guid, which identifies the run along with its id.
    ArchiveRunItem &item = rows[index.row()];
    item.runName = value.toString();
    emit runNameUpdated(item.id, item.runName);
    emit pluginSignal(QStringLiteral("archive_model"), QStringLiteral("update_archive_run_name"),
                      QJsonObject{{"runId", item.id}, {"runGuid", item.runGuid}, {"runName", item.runName}});
    return true;
}

void QRunArchiveTreeView::keyPressEvent(QKeyEvent *event)
{
    // The signal goes out before the base class handles the key. The Enter key of the numeric
    // keypad has its own code, Qt::Key_Enter, and doesn't trigger this.
    if (event->key() == Qt::Key_Return)
        emit doubleClicked(currentIndex());
    QEditableTreeView::keyPressEvent(event);
}
