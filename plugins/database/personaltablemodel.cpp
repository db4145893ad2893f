/*
 * Keeps the staff list as heap-allocated items owned by the model and shows them in a flat,
 * editable table. Edits and removals change the local row and, when a plug-in is set, are passed
 * on to it by slot name. A row added by hand carries id -1 until a "new_person_added" event brings
 * its real id.
 */
#include "personaltablemodel.h"


PersonalTableModel::PersonalTableModel(QObject *parent)
    : ClearbackgroundTableModel(parent)
{
    // A queued call copies its arguments by registered type name, so this spelling must match the
    // one in Q_ARG.
    qRegisterMetaType<PersonalTableModel::PersonalItem>("PersonalTableModel::PersonalItem");
    // data() and setData() choose the field by these keys, but flags() relies on the row number
    // staying in column 0.
    columns = {
        {QStringLiteral("#"), Qt::AlignRight, 40, QStringLiteral("POS"), Qt::AlignLeft},
        {tr("Фамилия"), Qt::AlignLeft, 100, QStringLiteral("LASTNAME"), Qt::AlignLeft},
        {tr("Имя"), Qt::AlignLeft, 100, QStringLiteral("FIRSTNAME"), Qt::AlignLeft},
        {tr("Отчество"), Qt::AlignLeft, 100, QStringLiteral("MIDNAME"), Qt::AlignLeft},
        {tr("Должность"), Qt::AlignLeft, 80, QStringLiteral("TITLE"), Qt::AlignLeft},
    };
}

PersonalTableModel::~PersonalTableModel()
{
    qDeleteAll(m_items);
}

// Rows have no children, so a valid parent has none to report.
int PersonalTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_items.size();
}

QVariant PersonalTableModel::data(const QModelIndex &index, int role) const
{
    if (!isCellIndex(index))
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        const QString key = columnKey(index.column());
        const PersonalItem *it = m_items.at(index.row());
        // Computed from the position, never stored: row 0 shows 1, and the numbers close up after
        // a removal.
        if (key == QLatin1String("POS"))
            return index.row() + 1;
        if (key == QLatin1String("LASTNAME"))
            return it->lastName;
        if (key == QLatin1String("FIRSTNAME"))
            return it->firstName;
        if (key == QLatin1String("MIDNAME"))
            return it->midName;
        if (key == QLatin1String("TITLE"))
            return it->title;
    }
    return ClearbackgroundTableModel::data(index, role);
}

Qt::ItemFlags PersonalTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = ClearbackgroundTableModel::flags(index);
    if (index.isValid() && index.column() > 0)
        f |= Qt::ItemIsEditable;
    return f;
}

bool PersonalTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() >= m_items.size())
        return false;
    PersonalItem *it = m_items[index.row()];
    const QString key = columnKey(index.column());
    const QString text = value.toString();
    if (key == QLatin1String("FIRSTNAME"))
        it->firstName = text;
    else if (key == QLatin1String("LASTNAME"))
        it->lastName = text;
    else if (key == QLatin1String("MIDNAME"))
        it->midName = text;
    else if (key == QLatin1String("TITLE"))
        it->title = text;
    // The whole record goes out after each edit, not just the changed field. The QPointer turns
    // null when the plug-in object is destroyed, so later edits stay local.
    if (m_plugin)
        QMetaObject::invokeMethod(m_plugin, "updatePersonalData", Qt::AutoConnection,
                                  Q_ARG(PersonalTableModel::PersonalItem, *it));
    return true;
}

// Stores a copy and tells the plug-in nothing; a new person is first sent by an edit in setData().
void PersonalTableModel::addItem(const PersonalItem &item)
{
    m_items.append(new PersonalItem(item));
    Q_EMIT layoutChanged();
}

void PersonalTableModel::removeItem(const QModelIndex &index)
{
    if (!index.isValid() || index.row() >= m_items.size())
        return;
    PersonalItem *it = m_items.takeAt(index.row());
    // The id is read while the item still exists, hence the delete comes after the call.
    if (m_plugin)
        QMetaObject::invokeMethod(m_plugin, "removePersonalItem", Qt::AutoConnection, Q_ARG(int, it->id));
    delete it;
    Q_EMIT layoutChanged();
}

// Local only: no "removePersonalItem" goes out, so refilling the table removes nobody through the
// plug-in.
void PersonalTableModel::clear()
{
    qDeleteAll(m_items);
    m_items.clear();
}

// Null for a row out of range. The pointer is valid until that row is removed or the model is
// cleared.
const PersonalTableModel::PersonalItem *PersonalTableModel::item(int row) const
{
    return row >= 0 && row < m_items.size() ? m_items.at(row) : nullptr;
}

void PersonalTableModel::pluginSlot(QString module, QString event, QJsonObject jsonData)
{
    Q_UNUSED(module)
    if (event != QLatin1String("new_person_added"))
        return;
    // An answer without a numeric id gives -1, which leaves the row marked as unsaved.
    const int personId = jsonData.value(QStringLiteral("personId")).toInt(-1);
    // The answer belongs to the newest unsaved row.
    for (int i = m_items.size() - 1; i >= 0; --i) {
        // With ids 4, 7, -1 an answer of 9 turns the last row into 9.
        if (m_items.at(i)->id == -1) {
            m_items[i]->id = personId;
            return;
        }
    }
}
