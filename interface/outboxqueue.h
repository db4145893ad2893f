#ifndef OUTBOXQUEUE_H
#define OUTBOXQUEUE_H

#include <QList>
#include <QMutex>
#include <QString>

#include <functional>

// Documents with names of their own (one per edit, per run, per upload) for a folder that
// another program takes from in order. A document that cannot be written (a full disk) waits
// here, in order, with the ones after it, and is written again before the next document of
// the same writer: a full disk delays the documents but loses none and swaps none.
// Kept in memory only; safe to use from several threads.
class OutboxQueue
{
public:
    // Writes one document; false with error set when it failed.
    using Writer = std::function<bool(QString *error)>;

    // Writes what waits, then this document. keep: a document that is not written waits for
    // the next change; without it the caller holds the content and writes it again itself.
    // True when the document and everything waiting before it are written.
    bool write(const QString &path, const Writer &writer, bool keep = true, QString *error = nullptr);
    // The same for content that is known whole.
    bool write(const QString &path, const QByteArray &content, bool keep = true, QString *error = nullptr);
    // Writes what waits; true when nothing waits any more.
    bool flush(QString *error = nullptr);

    // The files of the documents waiting, oldest first.
    QStringList waiting() const;
    // Whether a document whose file name matches the wildcard waits.
    bool waits(const QString &wildcard) const;
    // Forgets the waiting documents whose file names match the wildcard (a newer document
    // replaces them).
    void drop(const QString &wildcard);

private:
    bool flushLocked(QString *error);

    struct Document
    {
        QString path;
        Writer writer;
    };
    mutable QMutex m_lock;
    QList<Document> m_waiting;
};

#endif // OUTBOXQUEUE_H
