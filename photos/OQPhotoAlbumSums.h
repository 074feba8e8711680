#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <memory>
#include <optional>

// The number and size of the photos of sets of albums of the photo library: a photo in two albums of a
// set counts once. Sizes are those of the files the photos are (links followed); a photo whose file cannot
// be read counts without its size. The work is done on a thread of its own, so that a library of many
// thousands of photos never holds the window: sum() asks, and summed() tells when the answers are in.
// Sizes are kept until the library file changes, so that asking again every few seconds costs only the
// lookups. Made and asked on the main thread.
class OQPhotoAlbumSums final : public QObject {
    Q_OBJECT

public:
    struct Totals {
        quint64 totalSize = 0;
        quint64 noOfFiles = 0;
    };

    explicit OQPhotoAlbumSums(const QString& libraryPath, QObject* parent = nullptr);
    // Waits for a sum under way.
    ~OQPhotoAlbumSums() override;

    // Sums these sets of album ids. Asked while a sum is under way, the latest sets are summed after it.
    void sum(const QList<QStringList>& albumSets);
    // The set's totals as last summed; nothing until it was.
    std::optional<Totals> totals(const QStringList& albumIds) const;
    bool isSumming() const { return _summing; }

signals:
    void summed();

private:
    class Worker;
    using Answers = QHash<QString, Totals>;

    void start(const QList<QStringList>& albumSets);
    void finished(const Answers& answers);

    // Used by one job at a time, each on the pool's one thread.
    std::shared_ptr<Worker> _worker;
    QThreadPool _pool;
    Answers _answers;
    bool _summing = false;
    std::optional<QList<QStringList>> _next;
};
