#pragma once

#include <QObject>
#include <vector>

class OQDeviceController;
class OQDeviceUI;
class QLabel;
class QListWidget;
class QStackedWidget;
class QWidget;

// The choice of a destination in the wizards: one row of the offered devices with their pictures, a hint
// until one is chosen, then the chosen one's picture, name and description and, below them, its settings
// view. Once a device was chosen the choice can change but not be cleared. The devices are the caller's,
// shown in the order given. Main thread only.
class OQDeviceGrid final : public QObject {
    Q_OBJECT

public:
    struct Device {
        OQDeviceUI* ui;
        // The controller whose settings view shows when the device is chosen.
        OQDeviceController* controller;
    };

    // Cell size of the row; cell i stands at (CellWidth × i, 0).
    static constexpr int CellWidth = 120;
    static constexpr int CellHeight = 80;
    static constexpr int IconSide = 48;
    static constexpr int DetailImageSide = 64;

    // The view is a child of `parent`; `hint` shows until a device is chosen.
    OQDeviceGrid(const QString& hint, QWidget* parent);

    QWidget* view() const { return _view; }
    QListWidget* devicesView() const { return _devicesView; }
    void setDevices(std::vector<Device> devices);
    const std::vector<Device>& devices() const { return _devices; }

    void selectDevice(int index);
    // The chosen device's index, or -1.
    int selectedIndex() const { return _selectedIndex; }

signals:
    // A device was chosen, or another one.
    void deviceSelected(int index);

private:
    void selectionDidChange();

    std::vector<Device> _devices;
    int _selectedIndex = -1;
    QWidget* _view;
    QListWidget* _devicesView;
    QLabel* _hint;
    QLabel* _deviceImage;
    QLabel* _deviceTitle;
    QLabel* _detailedDeviceDescription;
    QStackedWidget* _destinationFakeView;
    QWidget* _deviceEmptyView;
};
