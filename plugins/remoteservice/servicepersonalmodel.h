#ifndef SERVICEPERSONALMODEL_H
#define SERVICEPERSONALMODEL_H

#include "clearbackgroundtablemodel.h"

// The track's staff with their access codes for the online service page.
class ServicePersonalModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    struct Person
    {
        int id = -1;
        QString name;
        QString title;
        QString code;
    };

    explicit ServicePersonalModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void clear();
    void addPerson(const Person &person);
    // The first row with this id takes the code; no such row: nothing.
    void setCode(int id, const QString &code);
    // The row's person; an empty one (id -1) out of range.
    Person person(int row) const;

private:
    QList<Person> rows;
};

#endif // SERVICEPERSONALMODEL_H
