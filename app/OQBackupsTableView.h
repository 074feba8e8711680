#pragma once

#include <QPointer>
#include <QScrollArea>

class OQBackupsTableView;
class QVBoxLayout;

// Gives the table its rows: how many, and the view that shows each.
class OQBackupsTableViewDataSource {
public:
    virtual ~OQBackupsTableViewDataSource() = default;
    virtual int numberOfRowsInTableView(const OQBackupsTableView* tableView) const = 0;
    virtual QWidget* tableViewViewForRow(const OQBackupsTableView* tableView, int row) const = 0;
};

// A one-column table whose cells are views of their own: the plan rows. Rows stand one under the
// other without spacing, as wide as the table. At most one row is selected and an empty selection
// is allowed: a click on a row selects it, a click below the rows clears the selection, the arrow
// keys move it. The selection is a row index, kept across reloadData while it is in range.
class OQBackupsTableView final : public QScrollArea {
    Q_OBJECT

public:
    explicit OQBackupsTableView(QWidget* parent = nullptr);

    // The data source is not owned; the views it gives are shown by the table, which reparents them.
    void setDataSource(const OQBackupsTableViewDataSource* dataSource) { _dataSource = dataSource; }
    // Asks the data source again for every row and shows its views in that order.
    void reloadData();

    int numberOfRows() const { return int(_rows.size()); }
    // -1 when no row is selected.
    int selectedRow() const { return _selectedRow; }
    // Selecting or deselecting from code tells selectionDidChange, as a click does.
    void selectRow(int row);
    void deselectRow(int row);
    void deselectAll();

signals:
    void selectionDidChange();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Rows;

    void setSelectedRow(int row);
    // The row under a point of the column; -1 below the last row.
    int rowAt(const QPoint& point) const;

    const OQBackupsTableViewDataSource* _dataSource = nullptr;
    Rows* _content;
    QVBoxLayout* _layout;
    // Guarded: a row's view may be deleted before the next reloadData.
    QList<QPointer<QWidget>> _rows;
    int _selectedRow = -1;
};
