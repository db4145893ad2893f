/*
 * Sends client requests to LocalClientStore and checks both the answers it gives and the rows it
 * leaves in the database. Qt Test calls init and cleanup around each test function and each data
 * row, so every case starts with an empty clients table, empty answer lists and a clock fixed at
 * 10:00 UTC on 12 March 2025. Requests go through send, which collects answers and reports in
 * members, while sql reads the file in a separate process and so sees only what was really
 * committed.
 */
#include "localclientstore.h"

#include <lapvaneclock.h>
#include <lapvanepaths.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSqlDatabase>
#include <QtTest>

// Client data against a real SQLite file, checked from outside with the sqlite3 tool.
class TestDbClients : public QObject
{
    Q_OBJECT

private:
    QString dbFile;
    QList<QJsonObject> answers;

    // Builds the time in UTC so that the expected texts don't depend on the time zone of the
    // machine.
    static qint64 utcMs(int y, int mo, int d, int h, int mi, int s)
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toMSecsSinceEpoch();
    }

    // Returns the tool's output with columns separated by "|" and the final line break trimmed. A
    // statement without output, such as CREATE or UPDATE, gives an empty string, which is why
    // callers compare those with QString(). A failure or a wait over ten seconds gives "<error>",
    // which matches no expected value.
    QString sql(const QString &statement)
    {
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {dbFile, statement});
        if (!p.waitForFinished(10000) || p.exitCode() != 0) {
            qWarning() << "sqlite3 failed:" << p.readAllStandardError();
            return QStringLiteral("<error>");
        }
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // Messages the store passes to its report callback; the locked database test needs at least
    // one.
    QStringList reports;

    // Makes a new store for each request, so nothing can carry over between two requests except
    // through the database. Answers are appended to those already there, so a test that sends
    // twice clears the list before the request it wants to check. The tests read answers right
    // after this returns, which relies on the callback having run by then.
    void send(const QJsonObject &request)
    {
        LocalClientStore store(QSqlDatabase::database(QStringLiteral("clients_test")),
                               [this](const QString &m) { reports << m; });
        store.updateLocalClient(request, [this](const QJsonObject &a) { answers << a; });
    }

    // Without a middle name the request still has the midName key, holding an empty text.
    static QJsonObject checkIn(const QJsonValue &clientId, const QString &first, const QString &last,
                               const QString &mid = QString())
    {
        return QJsonObject{{QStringLiteral("clientId"), clientId},
                           {QStringLiteral("firstName"), first},
                           {QStringLiteral("lastName"), last},
                           {QStringLiteral("midName"), mid}};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LapvanePaths::ensureDir(LapvanePaths::dbDir()));
        dbFile = LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite");
    }

    // The order matters: the old file is removed and the table is created by the tool before Qt
    // opens the connection, so the connection never refers to a deleted file. UNIQUE on client_id
    // lets the database itself refuse a second row for the same client.
    void init()
    {
        answers.clear();
        reports.clear();
        QFile::remove(dbFile);
        QCOMPARE(sql(QStringLiteral(
                     "CREATE TABLE clients (id INTEGER PRIMARY KEY AUTOINCREMENT, client_id INTEGER DEFAULT -1,"
                     " first_checkin DATETIME DEFAULT NULL, last_checkin DATETIME DEFAULT NULL,"
                     " last_agreement_signed DATETIME DEFAULT NULL, name TEXT DEFAULT '',"
                     " birth_date DATE DEFAULT NULL, phone TEXT DEFAULT NULL, email TEXT DEFAULT NULL,"
                     " rating INTEGER DEFAULT NULL, status INTEGER DEFAULT NULL, UNIQUE (client_id));")),
                 QString());
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("clients_test"));
        db.setDatabaseName(dbFile);
        // Uses the DbWrite constant for the wait on a lock, so the locked database test runs with
        // that same limit.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(DbWrite::busyTimeoutMs));
        QVERIFY(db.open());
        LapvaneClock::setFixed(utcMs(2025, 3, 12, 10, 0, 0));
    }

    // removeDatabase needs every QSqlDatabase copy of the connection to be gone. That holds
    // because init and send keep theirs only in locals, and the one closed here is a temporary.
    // The clock is reset so that the fixed time doesn't outlive the test.
    void cleanup()
    {
        QSqlDatabase::database(QStringLiteral("clients_test")).close();
        QSqlDatabase::removeDatabase(QStringLiteral("clients_test"));
        LapvaneClock::reset();
    }

    // The stored name is last, first and middle name, while the answer has only last and first. A
    // client seen for the first time gets no clientId or validity in the answer, and both check-in
    // times are the fixed clock's. The final 1 is the result of IS NULL: a check-in doesn't count
    // as a signature.
    void checkIn_newClient_storesFullNameAndAnswersNameOnly()
    {
        QJsonObject request = checkIn(17, QStringLiteral("Иван"), QStringLiteral("Петров"), QStringLiteral("Сергеевич"));
        request.insert(QStringLiteral("birthDate"), QStringLiteral("1990-05-04"));
        request.insert(QStringLiteral("tel"), QStringLiteral("+7 900"));
        request.insert(QStringLiteral("email"), QStringLiteral("a@b.c"));
        send(request);

        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.at(0), (QJsonObject{{QStringLiteral("name"), QStringLiteral("Петров Иван")}}));
        QCOMPARE(sql(QStringLiteral("SELECT client_id,name,birth_date,phone,email,first_checkin,last_checkin,"
                                    "last_agreement_signed IS NULL FROM clients")),
                 QStringLiteral("17|Петров Иван Сергеевич|1990-05-04|+7 900|a@b.c|"
                                "2025-03-12T10:00:00.000|2025-03-12T10:00:00.000|1"));
    }

    // The clock moves 3,600,000 ms, from 10:00 to 11:00, so the two check-in columns must differ:
    // the first keeps 10:00 and the last becomes 11:00. The count of 1 shows that the row was
    // updated, not added. The new middle name reaches the stored name but not the "name" of the
    // answer.
    void checkIn_knownClient_keepsFirstCheckinAndAnswersValidity()
    {
        send(checkIn(17, QStringLiteral("Иван"), QStringLiteral("Петров")));
        LapvaneClock::advance(3600 * 1000);
        answers.clear();
        send(checkIn(17, QStringLiteral("Иван"), QStringLiteral("Петров"), QStringLiteral("С")));

        QCOMPARE(answers.size(), 1);
        const QJsonObject expected{{QStringLiteral("clientId"), 17},
                                   {QStringLiteral("safetyAgreementValid"), false},
                                   {QStringLiteral("firstName"), QStringLiteral("Иван")},
                                   {QStringLiteral("lastName"), QStringLiteral("Петров")},
                                   {QStringLiteral("midName"), QStringLiteral("С")},
                                   {QStringLiteral("name"), QStringLiteral("Петров Иван")}};
        QCOMPARE(answers.at(0), expected);
        QCOMPARE(sql(QStringLiteral("SELECT count(*),first_checkin,last_checkin,name FROM clients")),
                 QStringLiteral("1|2025-03-12T10:00:00.000|2025-03-12T11:00:00.000|Петров Иван С"));
    }

    // The limit is 365 times 24 hours and includes its last second. From 12 March 2024 to 12 March
    // 2025 is exactly 365 days, since 29 February 2024 lies before the span; one second earlier is
    // already too old.
    void agreement_validity_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("valid");
        QTest::newRow("signed now") << QStringLiteral("2025-03-12T10:00:00.000") << true;
        QTest::newRow("365 days ago to the second") << QStringLiteral("2024-03-12T10:00:00.000") << true;
        QTest::newRow("366 days ago") << QStringLiteral("2024-03-11T10:00:00.000") << false;
        QTest::newRow("365 days and a second ago") << QStringLiteral("2024-03-12T09:59:59.000") << false;
        // A null string marks the row in which the column is left NULL.
        QTest::newRow("never signed") << QString() << false;
    }
    void agreement_validity()
    {
        QFETCH(QString, stored);
        QFETCH(bool, valid);
        // The first check-in only creates the row, because a new client's answer carries no
        // validity. The date is then written from outside, and the second check-in has to read it
        // from the file.
        send(checkIn(17, QStringLiteral("Иван"), QStringLiteral("Петров")));
        if (!stored.isNull())
            QCOMPARE(sql(QStringLiteral("UPDATE clients SET last_agreement_signed='%1'").arg(stored)), QString());
        answers.clear();
        send(checkIn(17, QStringLiteral("Иван"), QStringLiteral("Петров")));
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.at(0).value(QStringLiteral("safetyAgreementValid")).toBool(), valid);
    }

    // The signature is sent a minute after the check-in, so the stored 10:01 can only come from
    // the signature. For the expiry, the clock moves 366 days, one more than the limit; the LL
    // suffix is needed because 31,622,400,000 ms doesn't fit in a 32-bit int.
    void signature_ofKnownClient_storesNowAndIsValid()
    {
        send(checkIn(17, QStringLiteral("Иван"), QStringLiteral("Петров")));
        LapvaneClock::advance(60 * 1000);
        answers.clear();
        send(QJsonObject{{QStringLiteral("clientId"), 17}, {QStringLiteral("action"), QStringLiteral("updateSafetyAgreementDate")}});
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.at(0), (QJsonObject{{QStringLiteral("safetyAgreementValid"), true}, {QStringLiteral("clientId"), 17}}));
        QCOMPARE(sql(QStringLiteral("SELECT last_agreement_signed FROM clients WHERE client_id=17")),
                 QStringLiteral("2025-03-12T10:01:00.000"));

        // A year later the next check-in finds it expired.
        LapvaneClock::advance(366LL * 24 * 3600 * 1000);
        answers.clear();
        send(checkIn(17, QStringLiteral("Иван"), QStringLiteral("Петров")));
        QCOMPARE(answers.at(0).value(QStringLiteral("safetyAgreementValid")).toBool(), false);
    }

    // A signature for an unknown client is still answered, with false, so the sender isn't left
    // waiting, but it must not create a row that has no name.
    void signature_withoutCheckIn_createsNothingAndIsNotValid()
    {
        send(QJsonObject{{QStringLiteral("clientId"), 42}, {QStringLiteral("action"), QStringLiteral("updateSafetyAgreementDate")}});
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.at(0), (QJsonObject{{QStringLiteral("safetyAgreementValid"), false}, {QStringLiteral("clientId"), 42}}));
        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM clients")), QStringLiteral("0"));
    }

    void checkIn_updateNameOnly_keepsStoredDetails()
    {
        QJsonObject first = checkIn(5, QStringLiteral("A"), QStringLiteral("B"));
        first.insert(QStringLiteral("birthDate"), QStringLiteral("2001-02-03"));
        first.insert(QStringLiteral("tel"), QStringLiteral("111"));
        first.insert(QStringLiteral("email"), QStringLiteral("x@y"));
        send(first);
        // Each detail differs from the stored one, so any that got through despite updateNameOnly
        // would show in the result.
        QJsonObject second = checkIn(5, QStringLiteral("C"), QStringLiteral("D"));
        second.insert(QStringLiteral("updateNameOnly"), true);
        second.insert(QStringLiteral("birthDate"), QStringLiteral("1999-09-09"));
        second.insert(QStringLiteral("tel"), QStringLiteral("222"));
        second.insert(QStringLiteral("email"), QStringLiteral("z@z"));
        send(second);
        QCOMPARE(sql(QStringLiteral("SELECT name,birth_date,phone,email FROM clients WHERE client_id=5")),
                 QStringLiteral("D C|2001-02-03|111|x@y"));

        // A full check-in replaces them; a birth date that is not a date becomes NULL.
        QJsonObject third = checkIn(5, QStringLiteral("C"), QStringLiteral("D"));
        third.insert(QStringLiteral("birthDate"), QStringLiteral("not a date"));
        third.insert(QStringLiteral("tel"), QStringLiteral("333"));
        send(third);
        // The third request has no email at all. The tool prints nothing for NULL as well as for
        // an empty text, so the empty last column shows only that the old address is gone.
        QCOMPARE(sql(QStringLiteral("SELECT birth_date IS NULL,phone,email FROM clients WHERE client_id=5")),
                 QStringLiteral("1|333|"));
    }

    // racerId counts only when the clientId key is absent: a clientId of null is not replaced by
    // the racerId 3 beside it. Text, a fraction and -1 are refused too, even the text "17". In the
    // storedId column, -1 means that no row is expected.
    void clientId_resolution_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<int>("storedId");
        QTest::newRow("racerId when clientId is absent")
            << QJsonObject{{QStringLiteral("racerId"), 17}, {QStringLiteral("lastName"), QStringLiteral("L")}} << 17;
        QTest::newRow("clientId null") << QJsonObject{{QStringLiteral("clientId"), QJsonValue()}, {QStringLiteral("racerId"), 3}} << -1;
        QTest::newRow("clientId text") << QJsonObject{{QStringLiteral("clientId"), QStringLiteral("17")}} << -1;
        QTest::newRow("clientId fraction") << QJsonObject{{QStringLiteral("clientId"), 1.5}} << -1;
        QTest::newRow("clientId -1") << QJsonObject{{QStringLiteral("clientId"), -1}} << -1;
    }
    void clientId_resolution()
    {
        QFETCH(QJsonObject, request);
        QFETCH(int, storedId);
        send(request);
        // A refused id gets no answer at all, unlike a signature for an unknown client.
        if (storedId == -1) {
            QVERIFY(answers.isEmpty());
            QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM clients")), QStringLiteral("0"));
        } else {
            QCOMPARE(answers.size(), 1);
            // The request has no first or middle name, so the stored name is "L" with no spaces
            // around it.
            QCOMPARE(sql(QStringLiteral("SELECT client_id,name FROM clients")), QStringLiteral("%1|L").arg(storedId));
        }
    }

    // A second process holds the write lock while a known client checks in. The request must come
    // back in bounded time with an answer and a report, and must leave the stored name alone.
    void checkIn_lockedDatabase_answersAndGivesUpWithReport()
    {
        send(checkIn(17, QStringLiteral("Иван"), QStringLiteral("Петров")));
        answers.clear();
        // Another writer holds the lock for longer than the bracket waits.
        QProcess holder;
        holder.start(QStringLiteral("sqlite3"), {dbFile});
        QVERIFY(holder.waitForStarted());
        // BEGIN IMMEDIATE takes the write lock at once, yet others can still read. The SELECT is
        // there for its output: it is printed after the statements before it have run, so waiting
        // for it keeps the check-in from starting too early.
        holder.write("BEGIN IMMEDIATE;\nUPDATE clients SET name='held';\nSELECT 'locked';\n");
        QVERIFY(holder.waitForReadyRead(5000));
        QElapsedTimer timer;
        timer.start();
        send(checkIn(17, QStringLiteral("Пётр"), QStringLiteral("Сидоров")));
        QVERIFY(timer.elapsed() < 30000);
        QCOMPARE(answers.size(), 1);
        // Only the answer for a known client has a clientId, so this also shows that the row was
        // found while the lock was held.
        QCOMPARE(answers.at(0).value(QStringLiteral("clientId")).toInt(), 17);
        QVERIFY(!reports.isEmpty());
        // The rollback drops the name 'held', so the last check can tell the outcomes apart: the
        // old name means that neither writer changed the row.
        holder.write("ROLLBACK;\n.quit\n");
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(5000));
        QCOMPARE(sql(QStringLiteral("SELECT name FROM clients WHERE client_id=17")), QStringLiteral("Петров Иван"));
    }

    // Empty parts are left out together with their separator, so a missing middle name gives "a c"
    // with one space, and no parts at all give an empty text.
    void name_joining_data()
    {
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QString>("joined");
        QTest::newRow("all") << QStringList{"a", "b", "c"} << QStringLiteral("a b c");
        QTest::newRow("middle empty") << QStringList{"a", "", "c"} << QStringLiteral("a c");
        QTest::newRow("none") << QStringList{"", ""} << QString();
    }
    void name_joining()
    {
        QFETCH(QStringList, parts);
        QFETCH(QString, joined);
        QCOMPARE(LocalClientStore::joinName(parts), joined);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDbClients)
#include "tst_dbclients.moc"
