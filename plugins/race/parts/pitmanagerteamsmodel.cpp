/*
 * Keeps one row per competitor of the run and turns a click on a pit button into a JSON command
 * for the owner. setRunResults filters and sorts the incoming array, and like removal and clearing
 * it hands the new list to replaceRows of the base class. The pressed look of a button is written
 * through setData and read back through data, both under Qt::UserRole. A click goes through
 * pitButtonClicked, which asks isActiveButton whether the command would change anything. The model
 * does not touch the competitor's state after a click: a new state arrives with the next
 * setRunResults.
 */
#include "pitmanagerteamsmodel.h"

#include "racepartsutil.h"

#include <QSize>

#include <algorithm>

namespace {
const QString kCompetitorId = QStringLiteral("competitorId");
const QString kTransponderId = QStringLiteral("transponderId");
const QString kPitInButton = QStringLiteral("PITINBUTTON");
const QString kPitOutButton = QStringLiteral("PITOUTBUTTON");
}

PitManagerTeamsModel::PitManagerTeamsModel(QObject *parent)
    : RacePartsTableModel(parent)
{
    columns = {
        {QStringLiteral("#"), 130, 40, QStringLiteral("POS"), -1},
        {tr("Номер"), 132, 50, QStringLiteral("NUM"), -1},
        {tr("Имя"), 129, 200, QStringLiteral("NAME"), -1},
        {QString(), 129, 100, kPitInButton, -1},
        {QString(), 129, 100, kPitOutButton, -1},
    };
}

PitManagerTeamsModel::~PitManagerTeamsModel() = default;

int PitManagerTeamsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

void PitManagerTeamsModel::setRunResults(const QJsonArray &results)
{
    QList<PitManagerTeamItem> fresh;
    for (const QJsonValue &value : results) {
        const QJsonObject result = value.toObject();
        PitManagerTeamItem item;
        // Entries without a usable id are dropped, because the id is the row key in replaceRows,
        // where -1 already stands for an index that had no row.
        item.competitorId = result.value(kCompetitorId).toInt(-1);
        if (item.competitorId == -1)
            continue;
        item.num = result.value(QStringLiteral("num")).toString();
        item.name = result.value(QStringLiteral("name")).toString();
        item.state = result.value(QStringLiteral("state")).toInt(-1);
        item.transponderId = result.value(kTransponderId).toInt(-1);
        fresh.append(item);
    }
    // Sorts by the number at the start of the text: "12A" counts as 12 and comes after "7", while
    // a text without leading digits counts as -1 and comes first. The id settles equal numbers, so
    // the order does not depend on the order of the input.
    std::stable_sort(fresh.begin(), fresh.end(), [](const PitManagerTeamItem &a, const PitManagerTeamItem &b) {
        const int na = RaceParts::leadingIntOr(a.num, -1);
        const int nb = RaceParts::leadingIntOr(b.num, -1);
        if (na != nb)
            return na < nb;
        return a.competitorId < b.competitorId;
    });
    // The fresh items carry pitInState and pitOutState 0, so a refresh also ends the pressed look
    // of a button.
    replaceRows(rows, fresh, [](const PitManagerTeamItem &item) { return qint64(item.competitorId); });
}

void PitManagerTeamsModel::removeCompetitors(const QJsonArray &removedList)
{
    // The edit happens on a copy, because replaceRows still needs the old rows to find the keys of
    // the persistent indexes.
    QList<PitManagerTeamItem> fresh = rows;
    for (const QJsonValue &value : removedList) {
        // An entry that is no integer reads as -1 and matches nothing, since setRunResults keeps
        // no row with that id.
        const int id = value.toInt(-1);
        for (int i = 0; i < fresh.size(); ++i) {
            if (fresh.at(i).competitorId == id) {
                fresh.removeAt(i);
                break;
            }
        }
    }
    // If an id matched, the row count differs and the views see a reset; if none did, they only
    // see a layout change.
    replaceRows(rows, fresh, [](const PitManagerTeamItem &item) { return qint64(item.competitorId); });
}

void PitManagerTeamsModel::clear()
{
    // A constant key is enough: either the count changes and the model resets without asking for
    // keys, or both lists are empty.
    replaceRows(rows, {}, [](const PitManagerTeamItem &) { return qint64(0); });
}

QVariant PitManagerTeamsModel::data(const QModelIndex &index, int role) const
{
    if (!isCellIndex(index))
        return ClearbackgroundTableModel::data(index, role);
    const PitManagerTeamItem &row = rows.at(index.row());
    const QString &key = columns.at(index.column()).colId;
    switch (role) {
    case Qt::DisplayRole:
        // The place is simply the row number counted from 1, so it follows the sort order and not
        // a race result.
        if (key == QLatin1String("POS"))
            return index.row() + 1;
        if (key == QLatin1String("NUM"))
            return row.num;
        if (key == QLatin1String("NAME"))
            return row.name;
        break;
    case Qt::UserRole:
        if (key == kPitInButton)
            return row.pitInState;
        if (key == kPitOutButton)
            return row.pitOutState;
        break;
    // The competitor state is available from every column of the row, so a reader need not look
    // for a particular cell.
    case Qt::UserRole + 1:
        return row.state;
    case Qt::SizeHintRole:
        return QSize(columns.at(index.column()).width, 32);
    default:
        break;
    }
    return ClearbackgroundTableModel::data(index, role);
}

bool PitManagerTeamsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Only the pressed state of the buttons can be written, so the default Qt::EditRole is
    // refused.
    if (!isCellIndex(index) || role != Qt::UserRole)
        return false;
    PitManagerTeamItem &row = rows[index.row()];
    const QString &key = columns.at(index.column()).colId;
    // No dataChanged: the view repaints the cell itself while it handles the mouse.
    if (key == kPitInButton)
        row.pitInState = value.toInt();
    else if (key == kPitOutButton)
        row.pitOutState = value.toInt();
    return true;
}

bool PitManagerTeamsModel::isActiveButton(const QModelIndex &index) const
{
    if (!isCellIndex(index))
        return false;
    const QString &key = columns.at(index.column()).colId;
    const int state = rows.at(index.row()).state;
    // State 6 makes PIT-IN active and leaves PIT-OUT clickable, state 7 the reverse; with another
    // value, such as -1, both can be clicked.
    return (key == kPitInButton && state == InPitState) || (key == kPitOutButton && state == OutOfPitState);
}

void PitManagerTeamsModel::pitButtonClicked(const QModelIndex &index)
{
    if (!isCellIndex(index))
        return;
    const QString &key = columns.at(index.column()).colId;
    if (key != kPitInButton && key != kPitOutButton)
        return;
    // A command for the state the competitor is already in would change nothing, so it is not
    // sent.
    if (isActiveButton(index))
        return;
    const PitManagerTeamItem &row = rows.at(index.row());
    // The transponder id is -1 here when the run results had none, so a receiver must expect that
    // value.
    emit manualPitClicked(QJsonObject{
        {kCompetitorId, row.competitorId},
        {"pit_command", key == kPitInButton ? QStringLiteral("pit_in") : QStringLiteral("pit_out")},
        {kTransponderId, row.transponderId},
    });
}
