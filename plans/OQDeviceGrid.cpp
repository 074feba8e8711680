/*
 * Lays out a non-wrapping row of destination-type icons above a hint, a detail area (image, title,
 * description) and a stack that shows the chosen type's settings view. setDevices fills the row
 * and resets the selection. A selection change brings up the chosen controller's settings view,
 * fills the details, hides the hint and emits deviceSelected with the row. Once something was
 * chosen, the last row is kept selected.
 */
#include "plans/OQDeviceGrid.h"

#include "kit/ui/OQDeviceController.h"
#include "kit/ui/OQDeviceUI.h"
#include "plans/OQWizardFrame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>
#include <QVBoxLayout>

OQDeviceGrid::OQDeviceGrid(const QString& hint, QWidget* parent)
    : QObject(parent)
    , _view(new QWidget(parent))
{
    _devicesView = new QListWidget(_view);
    _devicesView->setObjectName(QStringLiteral("devicesView"));
    _devicesView->setViewMode(QListView::IconMode);
    _devicesView->setFlow(QListView::LeftToRight);
    _devicesView->setWrapping(false);
    _devicesView->setMovement(QListView::Static);
    _devicesView->setGridSize(QSize(CellWidth, CellHeight));
    _devicesView->setIconSize(QSize(IconSide, IconSide));
    _devicesView->setWordWrap(true);
    _devicesView->setSelectionMode(QAbstractItemView::SingleSelection);
    _devicesView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // One cell tall plus both frame edges and a small slack, so the single row fits with the
    // vertical scroll bar off.
    _devicesView->setFixedHeight(CellHeight + 2 * _devicesView->frameWidth() + 4);
    _devicesView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _devicesView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    _hint = OQWizardFrame::wrappingLabel(hint, _view);
    _hint->setObjectName(QStringLiteral("selectDestinationProtectImage"));
    _hint->setAlignment(Qt::AlignCenter);
    // Disabled so it draws greyed; once a type is chosen it is hidden and never shown again.
    _hint->setEnabled(false);

    _deviceImage = new QLabel(_view);
    _deviceImage->setObjectName(QStringLiteral("deviceImage"));
    _deviceImage->setFixedSize(DetailImageSide, DetailImageSide);
    _deviceImage->setAlignment(Qt::AlignCenter);
    _deviceTitle = new QLabel(_view);
    _deviceTitle->setObjectName(QStringLiteral("deviceTitle"));
    QFont bold = _deviceTitle->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    _deviceTitle->setFont(bold);
    _detailedDeviceDescription = OQWizardFrame::wrappingLabel(QString(), _view);
    _detailedDeviceDescription->setObjectName(QStringLiteral("detailedDeviceDescription"));
    // The details stay hidden until a type is chosen, leaving the hint in their place.
    for (QLabel* label : { _deviceImage, _deviceTitle, _detailedDeviceDescription })
        label->hide();

    _destinationFakeView = new QStackedWidget(_view);
    _destinationFakeView->setObjectName(QStringLiteral("destinationFakeView"));
    _deviceEmptyView = new QWidget(_destinationFakeView);
    _deviceEmptyView->setObjectName(QStringLiteral("deviceEmptyView"));
    _destinationFakeView->addWidget(_deviceEmptyView);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(_deviceTitle);
    texts->addWidget(_detailedDeviceDescription);
    texts->addStretch();
    auto* details = new QHBoxLayout;
    details->setSpacing(12);
    details->addWidget(_deviceImage, 0, Qt::AlignTop);
    details->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(_view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(_devicesView);
    layout->addWidget(_hint);
    layout->addLayout(details);
    layout->addWidget(_destinationFakeView, 1);

    // Every selection change, including one that clears it, goes through selectionDidChange.
    connect(_devicesView, &QListWidget::itemSelectionChanged, this, &OQDeviceGrid::selectionDidChange);
}

void OQDeviceGrid::setDevices(std::vector<Device> devices)
{
    _devices = std::move(devices);
    // Reset first so that a selection change caused by clear() shows the empty page instead of
    // restoring an old row.
    _selectedIndex = -1;
    _devicesView->clear();
    const qreal ratio = _devicesView->devicePixelRatioF();
    for (const Device& device : _devices) {
        auto* item = new QListWidgetItem(QIcon(device.ui->devicePixmap(IconSide, ratio)), device.ui->name());
        item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
        item->setToolTip(device.ui->deviceDescription());
        // The whole cell but a margin, so that a name of two words wraps instead of being cut.
        item->setSizeHint(QSize(CellWidth - 8, CellHeight - 4));
        _devicesView->addItem(item);
    }
}

void OQDeviceGrid::selectDevice(int index)
{
    if (index >= 0 && index < _devicesView->count())
        _devicesView->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
}

void OQDeviceGrid::selectionDidChange()
{
    const QList<QListWidgetItem*> selected = _devicesView->selectedItems();
    if (selected.isEmpty()) {
        // A click on empty space clears the selection; the previous row is selected again, which
        // re-enters this handler with a non-empty selection.
        if (_selectedIndex >= 0)
            selectDevice(_selectedIndex);
        else
            _destinationFakeView->setCurrentWidget(_deviceEmptyView);
        return;
    }
    _selectedIndex = _devicesView->row(selected.constFirst());
    const Device& chosen = _devices.at(std::size_t(_selectedIndex));
    QWidget* settingsView = chosen.controller->settingsView();
    // A controller's settings view is added to the stack once and reused on later choices.
    if (_destinationFakeView->indexOf(settingsView) < 0)
        _destinationFakeView->addWidget(settingsView);
    _destinationFakeView->setCurrentWidget(settingsView);
    _deviceImage->setPixmap(chosen.ui->devicePixmap(DetailImageSide, _deviceImage->devicePixelRatioF()));
    _deviceTitle->setText(chosen.ui->name());
    _detailedDeviceDescription->setText(chosen.ui->deviceDescription());
    _hint->hide();
    for (QLabel* label : { _deviceImage, _deviceTitle, _detailedDeviceDescription })
        label->show();
    // The row is also the index into the devices given to setDevices, since the items were added
    // in that order.
    emit deviceSelected(_selectedIndex);
}
