#pragma once

#include "kit/ui/OQDeviceController.h"

#include <QFileDialog>
#include <QPointer>

class QCheckBox;
class QLineEdit;

// The settings of a folder on this computer or on a disk attached to it: the folder (typed, or chosen
// with the open panel), kept as OQDeviceMountPath, and whether the backup is encrypted. The folder must
// exist, be a folder, and let the user create files in it. A path may start with "~" for the home folder.
class OQFolderDeviceController final : public OQDeviceController {
    Q_OBJECT

public:
    OQFolderDeviceController();

    std::optional<Problem> settingsProblem() const override;

    // Opens the open panel, window-modal on the view's window, at the folder typed so far; the folder the
    // user chooses goes into the folder field. The panel's object name is "chooseFolderPanel".
    void onChoose();
    // The open panel while it is open.
    QFileDialog* chooseFolderPanel() const { return _chooseFolderPanel; }

protected:
    void showSettings(const QVariantMap& settings) override;
    void readSettings(QVariantMap& settings) const override;

private:
    // The typed folder as an absolute, clean path; empty when nothing is typed.
    QString folderPath() const;

    QLineEdit* _folderField;
    QCheckBox* _encryptCheckBox;
    QPointer<QFileDialog> _chooseFolderPanel;
};
