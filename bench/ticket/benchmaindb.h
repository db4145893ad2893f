#ifndef BENCHMAINDB_H
#define BENCHMAINDB_H

#include "dbschema.h"

#include <QFile>
#include <QSqlDatabase>
#include <QString>

// A fresh main database with every table, as the database plug-in makes it, for the desk's
// benchmarks; false when it could not be made.
inline bool createBenchMainDb(const QString &file)
{
    QFile::remove(file);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("schema"));
        db.setDatabaseName(file);
        ok = db.open() && DbSchema::createTables(db, DbSchema::Options());
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("schema"));
    return ok;
}

#endif // BENCHMAINDB_H
