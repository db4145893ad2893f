#ifndef PAYMENTJOURNAL_H
#define PAYMENTJOURNAL_H

#include <QJsonObject>
#include <QList>
#include <QString>

// The desk's payments as they were taken, one JSON line each, appended and synced before the
// desk shows a payment as made. The payments writer stores them in the database from here
// and empties the file when every line in it is committed there; at start the lines still in
// it are stored again (the store is an upsert on the registration's uuid, so a line stored
// before a kill is not stored twice).
//
// Not thread-safe: the payments writer guards it with a mutex.
class PaymentJournal
{
public:
    struct Entry
    {
        QString at; // UTC, "yyyy-MM-ddTHH:mm:ss.zzz": when the payment was taken
        QJsonObject payment;
    };

    static constexpr const char *fileName = "payments.journal";

    PaymentJournal() = default;
    ~PaymentJournal();
    PaymentJournal(const PaymentJournal &) = delete;
    PaymentJournal &operator=(const PaymentJournal &) = delete;

    // The journal next to the database file it feeds.
    static QString pathFor(const QString &dbFile);

    // What open() found wrong with the file: nothing (event empty), lines that are no payment
    // (DamagedFile::event) or only a torn last line (DamagedFile::tornEvent), with the report
    // of the copy kept aside ("unreadable": lines that could not be read, "torn": the last one
    // was cut).
    struct Trouble
    {
        QString event;
        QJsonObject report;
    };

    // Opens (creates) the file and reads the lines in it, in order. A file holding a line that
    // cannot be read whole (no payment, or a torn last line: a kill or power cut in the middle
    // of an append, never acknowledged) is first kept aside byte for byte, then replaced by its
    // readable lines; should the copy fail, nothing is dropped (a torn line is only ended).
    // False when the file cannot be opened.
    bool open(const QString &path, QList<Entry> *entries, QString *error, Trouble *trouble = nullptr);
    QString path() const { return m_path; }
    qint64 size() const { return m_size; }

    // Appends one line and syncs it to the disk; on failure the file is left as it was.
    bool append(const Entry &entry, QString *error);
    // Drops every line (all of them are in the database); refused while the file holds lines
    // that could not be read and could not be kept aside either.
    bool clear(QString *error);

    static QByteArray lineOf(const Entry &entry);
    // False for a line that is no payment.
    static bool parseLine(const QByteArray &line, Entry *entry);

private:
    // Opens the file when it is not; a torn tail (of an append that failed here) is cut off first.
    bool reopen(QString *error);
    // Keeps the file aside and leaves its readable lines in it (see open()).
    bool setDamagedAside(const QByteArray &readable, int kept, int unreadable, bool torn, Trouble *trouble,
                         QString *error);

    QString m_path;
    int m_fd = -1;
    qint64 m_size = 0; // what is known to be on disk, whole lines only
    bool m_holdsUnreadable = false;
};

#endif // PAYMENTJOURNAL_H
