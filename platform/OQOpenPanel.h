#pragma once

#include <QFileDialog>

class QAbstractButton;
class QListView;
class QPushButton;

// The desktop's open panel, drawn by Qt itself (never the native dialog) so that its parts can be reached
// and embedded: its buttons, the container of its file views, and its sidebar, whose places are kept in
// the user defaults between runs.
class OQOpenPanel final : public QFileDialog {
    Q_OBJECT

public:
    static inline const QString NSNavPanelSidebarKeyForOpen = QStringLiteral("NSNavPanelSidebarKeyForOpen");

    explicit OQOpenPanel(QWidget* parent = nullptr);

    QPushButton* okButton() const;
    QPushButton* cancelButton() const;
    QAbstractButton* newFolderButton() const;
    // The frame that holds the list and detail views of the files.
    QWidget* viewContainer() const;

    // Shows the sidebar places stored in the user defaults; without them the sidebar stays as it is.
    void expandTrackableOutlineView();
    // Stores the sidebar's places in the user defaults.
    void saveTrackableOutlineViewState();

private:
    QListView* sidebar() const;
};
