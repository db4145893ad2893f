/*
 * Shows a run's seats as a table and turns drags, drops and header clicks into JSON documents and
 * signals. setPreset replaces the rows and getSeats returns the occupied ones as records.
 * canDropMimeData decides whether a drop fits the present seats; dropMimeData then only passes the
 * document on through mimeDataDropped, and sort does the same through sortRequested. The rows
 * themselves change in setPreset alone.
 */
#include "presetmodel.h"

#include <QJsonDocument>
#include <QMimeData>
#include <QSet>

const QString PresetModel::mimeType = QStringLiteral("application/json");

namespace {

// Values of a drop read with their types; anything else reads as the default.
int intValue(const QJsonObject &o, const QString &key, int def = -1)
{
    // The type is tested first, so an id sent as the text "5" reads as the default -1 and not as
    // 5.
    const QJsonValue v = o.value(key);
    return v.isDouble() ? v.toInt(def) : def;
}

QJsonObject readDocument(const QMimeData *data)
{
    if (!data || !data->hasFormat(PresetModel::mimeType))
        return QJsonObject();
    // Text that does not parse gives an empty object, whose "content" then reads as an empty
    // string.
    return QJsonDocument::fromJson(data->data(PresetModel::mimeType)).object();
}

} // namespace

PresetModel::PresetModel(QObject *parent)
    : ClearbackgroundTableModel(parent, VerticalCentre),
      mEmptyBrush(QColor(255, 127, 127, 255))
{
    // Registration lets a queued connection carry the Qt::SortOrder argument of sortRequested.
    qRegisterMetaType<Qt::SortOrder>();
    columns = {
        {tr("Поз."), Qt::AlignRight, 30, QStringLiteral("POS"), Qt::AlignLeft},
        {tr("№"), Qt::AlignRight, 40, QStringLiteral("NUM"), Qt::AlignLeft},
        {tr("Модель"), Qt::AlignLeft, 50, QStringLiteral("MODEL"), -1},
        {tr("Имя"), Qt::AlignLeft, 200, QStringLiteral("NAME"), -1},
    };
}

PresetModel::~PresetModel() = default;

int PresetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : mSeats.size();
}

QVariant PresetModel::data(const QModelIndex &index, int role) const
{
    if (!isCellIndex(index))
        return ClearbackgroundTableModel::data(index, role);
    const PresetSeat &seat = mSeats.at(index.row());
    const QString key = columnKey(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (key == QLatin1String("POS"))
            return index.row() + 1;
        if (key == QLatin1String("NUM"))
            return seat.num;
        if (key == QLatin1String("MODEL"))
            return seat.model;
        if (key == QLatin1String("NAME"))
            return seat.name;
        break;
    case Qt::BackgroundRole:
        // An empty seat, with neither car nor transponder, gets the warning background here and
        // white text below; the two belong together for the text to be readable.
        if (seat.isEmpty())
            return mEmptyBrush;
        break;
    case Qt::ForegroundRole:
        if (seat.isEmpty())
            return QBrush(Qt::white);
        break;
    default:
        break;
    }
    return ClearbackgroundTableModel::data(index, role);
}

QStringList PresetModel::mimeTypes() const
{
    return {mimeType};
}

QMimeData *PresetModel::mimeData(const QModelIndexList &indexes) const
{
    QJsonArray entries;
    QSet<int> seen;
    for (const QModelIndex &index : indexes) {
        const int row = index.row();
        // Each selected cell brings its own index, so a row is written at its first cell and
        // skipped after that.
        if (!isCellIndex(index) || seen.contains(row))
            continue;
        seen.insert(row);
        const PresetSeat &s = mSeats.at(row);
        entries.append(QJsonObject{{QStringLiteral("srcIndex"), row},
                                   {QStringLiteral("srcCompetitorId"), s.competitorId},
                                   {QStringLiteral("srcName"), s.name},
                                   {QStringLiteral("srcCarId"), s.carId},
                                   {QStringLiteral("srcModel"), s.model},
                                   {QStringLiteral("srcTransponderId"), s.transponderId},
                                   {QStringLiteral("srcNum"), s.num},
                                   {QStringLiteral("srcPilotId"), s.pilotId},
                                   {QStringLiteral("srcClientId"), s.clientId}});
    }
    auto *mime = new QMimeData;
    // raceRunId travels with the seats, so the receiver can tell which run they were dragged from.
    mime->setData(mimeType, QJsonDocument(QJsonObject{{QStringLiteral("content"), QStringLiteral("preset")},
                                                      {QStringLiteral("preset"), entries},
                                                      {QStringLiteral("raceRunId"), raceRunId}})
                                .toJson(QJsonDocument::Compact));
    return mime;
}

bool PresetModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                  const QModelIndex &parent) const
{
    Q_UNUSED(action)
    Q_UNUSED(column)
    if (!data || !data->hasFormat(mimeType))
        return false;
    // Qt passes row -1 when the drop lands on an item, and the item is then the parent. With no
    // parent either, row stays -1, which means no seat was hit.
    if (row < 0)
        row = parent.isValid() ? parent.row() : -1;
    const QJsonObject doc = readDocument(data);
    const QString content = doc.value(QStringLiteral("content")).toString();
    if (content == QLatin1String("cars")) {
        // Karts are accepted only while no seat has a transponder of its own; one such seat
        // refuses the drop.
        for (const PresetSeat &s : mSeats) {
            if (s.transponderId != -1)
                return false;
        }
        return true;
    }
    if (content == QLatin1String("racers")) {
        const QJsonArray racers = doc.value(QStringLiteral("racers")).toArray();
        if (racers.isEmpty())
            return false;
        // The first racer sets the kind of the whole drop, and a mixed list is refused. A record
        // without "transponderId" reads as -1 and so counts as having none.
        const bool withTransponder = intValue(racers.first().toObject(), QStringLiteral("transponderId")) != -1;
        for (const QJsonValue &v : racers) {
            if ((intValue(v.toObject(), QStringLiteral("transponderId")) != -1) != withTransponder)
                return false;
        }
        // Racers without a transponder need existing seats to go to, so an empty seating refuses
        // them.
        if (mSeats.isEmpty() && !withTransponder)
            return false;
        for (const PresetSeat &s : mSeats) {
            // The seats must be of the same kind as the drop: racers with transponders do not go
            // among seats that lack one, nor the other way round.
            if ((s.transponderId != -1) != withTransponder)
                return false;
        }
        // Racers with transponders may be dropped anywhere in the list; the others need a seat
        // under the cursor.
        return withTransponder || row != -1;
    }
    return true;
}

bool PresetModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                               const QModelIndex &parent)
{
    Q_UNUSED(action)
    Q_UNUSED(column)
    if (row < 0)
        row = parent.isValid() ? parent.row() : -1;
    // A drop row past the end means "below the last row".
    if (row >= mSeats.size())
        row = -1;
    // Nothing is inserted here. The target row, or -1 for the end, goes out with the document, and
    // this model is passed so that one slot can serve several seatings.
    emit mimeDataDropped(readDocument(data), row, this);
    return true;
}

Qt::DropActions PresetModel::supportedDropActions() const
{
    // With copy as the only action, the source view does not remove the dragged rows after a drop.
    return Qt::CopyAction;
}

Qt::DropActions PresetModel::supportedDragActions() const
{
    return Qt::CopyAction;
}

Qt::ItemFlags PresetModel::flags(const QModelIndex &index) const
{
    // Drops between rows and after the last one arrive on the invalid index.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return ClearbackgroundTableModel::flags(index) | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

void PresetModel::sort(int column, Qt::SortOrder order)
{
    // The seats keep their order here; the receiver gets the column key, not its number.
    emit sortRequested(columnKey(column), this, order);
}

void PresetModel::setPreset(const QJsonObject &preset)
{
    beginResetModel();
    mSeats.clear();
    // Any other content leaves the list empty, which also makes an empty object a way to clear the
    // seating.
    if (preset.value(QStringLiteral("content")).toString() == QLatin1String("cars")) {
        for (const QJsonValue &v : preset.value(QStringLiteral("cars")).toArray()) {
            const QJsonObject o = v.toObject();
            PresetSeat s;
            s.num = o.value(QStringLiteral("num")).toString();
            s.name = o.value(QStringLiteral("name")).toString();
            s.model = o.value(QStringLiteral("model")).toString();
            s.carId = intValue(o, QStringLiteral("carId"));
            s.transponderId = intValue(o, QStringLiteral("transponderId"));
            s.competitorId = intValue(o, QStringLiteral("competitorId"));
            s.pilotId = intValue(o, QStringLiteral("pilotId"));
            s.clientId = intValue(o, QStringLiteral("clientId"));
            s.teamId = intValue(o, QStringLiteral("teamId"));
            mSeats.append(s);
        }
    }
    endResetModel();
}

QJsonArray PresetModel::getSeats(bool markAll) const
{
    QJsonArray out;
    for (int i = 0; i < mSeats.size(); ++i) {
        const PresetSeat &s = mSeats.at(i);
        if (s.isEmpty())
            continue;
        QJsonObject o;
        // Positions count from 1 and include the empty seats that are skipped: with the second of
        // three seats empty, the records carry 1 and 3.
        o.insert(QStringLiteral("pos"), i + 1);
        // The key is left out, not set to false, for a seat without a competitor when markAll is
        // off.
        if (markAll || s.competitorId >= 0)
            o.insert(QStringLiteral("sourceSet"), true);
        o.insert(QStringLiteral("teamId"), s.teamId);
        o.insert(QStringLiteral("name"), s.name);
        o.insert(QStringLiteral("num"), s.num);
        o.insert(QStringLiteral("carId"), s.carId);
        o.insert(QStringLiteral("competitorId"), s.competitorId);
        o.insert(QStringLiteral("clientId"), s.clientId);
        o.insert(QStringLiteral("pilotId"), s.pilotId);
        // Empty seats were skipped above, so a seat without a car has a transponder here. A seat
        // with a car is described by carId alone.
        if (s.carId == -1)
            o.insert(QStringLiteral("transponderId"), s.transponderId);
        out.append(o);
    }
    return out;
}
