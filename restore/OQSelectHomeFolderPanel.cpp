/*
 * Asks which home folder the restored files came from, using a table with one row per folder, a
 * radio column and a name column, plus Cancel and Select buttons. The model holds no data of its
 * own and reads the panel's folder list and selected index on every call. When the current row
 * changes, the panel updates that index and tells the model to refresh the radio column, which the
 * delegate draws as radio buttons. Select or Cancel closes the window and then reports the chosen
 * folder, or an empty string, to the target if there is one.
 */
#include "restore/OQSelectHomeFolderPanel.h"

#include "restore/OQFileIconProvider.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace {
// The radio delegate and the fixed width are both set on FolderSelectedColumn, so the column order
// decides which cells they apply to.
enum Column { FolderSelectedColumn, FolderNameColumn, ColumnCount };
}

// The table's data source: the radio column and the folder names with the folder icon.
class OQSelectHomeFolderPanel::Model final : public QAbstractTableModel {
public:
    // Only a pointer to the panel is kept, so rows and check states always reflect the panel's
    // current _folders and _selectedFolderIndex; the model is parented to the panel.
    explicit Model(const OQSelectHomeFolderPanel* panel)
        : _panel(panel)
    {
    }

    int rowCount(const QModelIndex& parent) const override
    {
        // A flat table: only the invisible root has rows, and any valid parent gets none.
        return parent.isValid() ? 0 : int(_panel->_folders.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : ColumnCount; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        const QString& name = _panel->_folders.at(index.row());
        // The radio column has no text or icon, only a check state; just the row equal to
        // _selectedFolderIndex is Checked, so with an index of -1 every row is unchecked.
        if (index.column() == FolderSelectedColumn) {
            if (role == Qt::CheckStateRole)
                return index.row() == _panel->_selectedFolderIndex ? Qt::Checked : Qt::Unchecked;
            return {};
        }
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return name;
        case Qt::DecorationRole:
            return OQFileIconProvider::sharedInstance()->image16ForFolder();
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        // These labels are never seen while the horizontal header stays hidden.
        return section == FolderSelectedColumn ? QStringLiteral("folderSelected") : QStringLiteral("folderName");
    }

    void selectionChanged()
    {
        // Refreshes the whole radio column, from row 0 to the last row, because both the
        // previously checked row and the newly checked row change.
        emit dataChanged(index(0, FolderSelectedColumn), index(rowCount({}) - 1, FolderSelectedColumn));
    }

private:
    const OQSelectHomeFolderPanel* _panel;
};

// Draws the check state of the radio column as a radio button: one folder is chosen at a time.
class OQSelectHomeFolderPanel::RadioDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Draws the cell background first with the check indicator turned off, so the style does
        // not also draw a checkbox under the radio button.
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

        QStyleOptionButton radio;
        radio.state = QStyle::State_Enabled
            | (index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked ? QStyle::State_On
                                                                                     : QStyle::State_Off);
        const QSize indicator(style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &radio, option.widget),
            style->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, &radio, option.widget));
        // The indicator keeps the style's radio size and is centred in the cell whatever its
        // width.
        radio.rect = QStyle::alignedRect(option.direction, Qt::AlignCenter, indicator, option.rect);
        style->drawPrimitive(QStyle::PE_IndicatorRadioButton, &radio, painter, option.widget);
    }
};

OQSelectHomeFolderPanel* OQSelectHomeFolderPanel::selectHomeFoldersPanelWithFolders(
    const QStringList& folders, QWidget* parentWnd, OQSelectHomeFolderPanelTarget* target)
{
    // Builds the panel and shows it over parentWnd straight away; the caller gets the answer
    // through the target, not through the return value.
    auto* panel = new OQSelectHomeFolderPanel(folders, target);
    panel->showAsSheetOrWindow(parentWnd);
    return panel;
}

OQSelectHomeFolderPanel::OQSelectHomeFolderPanel(const QStringList& folders, OQSelectHomeFolderPanelTarget* target)
    : _folders(folders)
    , _target(target)
    , _selectedFolderIndex(folders.isEmpty() ? -1 : 0)
{
    QDialog* panel = window();
    panel->setWindowTitle(tr("Select Home Folder"));

    auto* message = new QLabel(tr("Which home folder do the files come from?"));
    QFont messageFont = message->font();
    messageFont.setBold(true);
    message->setFont(messageFont);
    auto* informative = new QLabel(tr("The files you restore to the current user location were backed up from "
                                      "one of these home folders. Choose the one to restore them from."));
    informative->setWordWrap(true);

    _model = new Model(this);
    _model->setParent(this);
    _homeFoldersTableView = new QTableView;
    _homeFoldersTableView->setObjectName(QStringLiteral("homeFoldersTableView"));
    _homeFoldersTableView->setModel(_model);
    _homeFoldersTableView->setItemDelegateForColumn(FolderSelectedColumn, new RadioDelegate(_homeFoldersTableView));
    _homeFoldersTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    _homeFoldersTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    _homeFoldersTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _homeFoldersTableView->setTextElideMode(Qt::ElideMiddle);
    _homeFoldersTableView->setWordWrap(false);
    _homeFoldersTableView->setShowGrid(false);
    _homeFoldersTableView->setAlternatingRowColors(true);
    _homeFoldersTableView->setIconSize(QSize(16, 16));
    _homeFoldersTableView->horizontalHeader()->hide();
    _homeFoldersTableView->verticalHeader()->hide();
    _homeFoldersTableView->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    _homeFoldersTableView->horizontalHeader()->setSectionResizeMode(FolderSelectedColumn, QHeaderView::Fixed);
    // Fixed radio column width: the style's indicator width plus 16 px of padding.
    _homeFoldersTableView->horizontalHeader()->resizeSection(
        FolderSelectedColumn, panel->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) + 16);
    _homeFoldersTableView->horizontalHeader()->setStretchLastSection(true);
    // The row is selected before currentRowChanged is connected, so this initial choice never goes
    // through onSelectedFolder; _selectedFolderIndex already matches it.
    if (_selectedFolderIndex >= 0)
        _homeFoldersTableView->selectRow(_selectedFolderIndex);
    connect(_homeFoldersTableView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        &OQSelectHomeFolderPanel::onSelectedFolder);

    auto* buttons = new QDialogButtonBox;
    QPushButton* cancelButton = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    QPushButton* selectButton = buttons->addButton(tr("Select"), QDialogButtonBox::AcceptRole);
    selectButton->setObjectName(QStringLiteral("selectButton"));
    connect(cancelButton, &QPushButton::clicked, this, &OQSelectHomeFolderPanel::onCancel);
    connect(selectButton, &QPushButton::clicked, this, &OQSelectHomeFolderPanel::onSelect);

    auto* layout = new QVBoxLayout(panel);
    layout->addWidget(message);
    layout->addWidget(informative);
    layout->addSpacing(4);
    layout->addWidget(_homeFoldersTableView, 1);
    layout->addSpacing(4);
    layout->addWidget(buttons);
    panel->resize(460, 320);
    // Only once the buttons are in the dialog does it take the default from them.
    selectButton->setDefault(true);
    _homeFoldersTableView->setFocus();
}

void OQSelectHomeFolderPanel::onSelectedFolder()
{
    // Follows the current index rather than the selection; an invalid current index is ignored,
    // and the previous choice stands.
    const QModelIndex current = _homeFoldersTableView->currentIndex();
    if (!current.isValid())
        return;
    _selectedFolderIndex = current.row();
    _model->selectionChanged();
}

void OQSelectHomeFolderPanel::onSelect()
{
    // With three folders and row 2 current, this answers _folders.at(2); with no folders, the
    // index stays -1 and the answer is an empty string.
    closeAnswering(_selectedFolderIndex >= 0 ? _folders.at(_selectedFolderIndex) : QString());
}

void OQSelectHomeFolderPanel::onCancel()
{
    // Cancel answers an empty string, so the target sees the same answer as Select with no
    // folders.
    closeAnswering({});
}

void OQSelectHomeFolderPanel::closeAnswering(const QString& folder)
{
    // The window closes before the target is told, so the target's handler runs once the panel is
    // already gone from the screen; a null target just gets no answer.
    closeWindow();
    if (_target)
        _target->selectHomeFolderPanelClosedWithFolder(folder);
}
