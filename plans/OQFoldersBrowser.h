#pragma once

#include <QColumnView>
#include <QStringList>

class OQFoldersBrowserModel;

// The Folders tab's column browser: one column per folder level, every column 190 points wide, several
// folders highlighted at once (Ctrl and Shift clicks), arrow keys moving through the columns.
class OQFoldersBrowser final : public QColumnView {
    Q_OBJECT

public:
    static constexpr int ColumnWidth = 190;

    // Browses the model from its root path.
    explicit OQFoldersBrowser(OQFoldersBrowserModel* model, QWidget* parent = nullptr);

    // The folders the user highlighted, in the order they were highlighted.
    QStringList highlightedPaths() const;
    // Opens the columns down to the folder and shows its sub-folders, without highlighting it.
    void showFolder(const QString& path);
    // Paints the rows again, for when what the model shows for them changed.
    void redrawColumns();

protected:
    QAbstractItemView* createColumn(const QModelIndex& rootIndex) override;

private:
    OQFoldersBrowserModel* _model;
};
