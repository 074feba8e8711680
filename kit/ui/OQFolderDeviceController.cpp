/*
 * Builds the folder settings view and turns the typed text into the path that is saved and
 * checked. folderPath trims the text, passes it through OQKitStrings::expandTilde and cleans an
 * absolute result. readSettings, settingsProblem and onChoose all go through it, so they agree on
 * the folder. settingsProblem stops at the first failure, in this order: something typed, an
 * absolute path, exists, is a directory, writable and enterable. The open panel is held in a
 * QPointer and deletes itself on close, so a second click raises the panel already open instead of
 * making another.
 */
#include "kit/ui/OQFolderDeviceController.h"

#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"
#include "platform/OQOpenPanel.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

OQFolderDeviceController::OQFolderDeviceController()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("folderDeviceSettings"));
    auto* label = new QLabel(tr("Back up to folder:"), view);
    _folderField = new QLineEdit(view);
    _folderField->setObjectName(QStringLiteral("folderField"));
    _folderField->setPlaceholderText(tr("/media/backup-disk/Backups"));
    label->setBuddy(_folderField);
    auto* choose = new QPushButton(tr("Choose…"), view);
    choose->setObjectName(QStringLiteral("chooseButton"));
    connect(choose, &QPushButton::clicked, this, &OQFolderDeviceController::onChoose);
    _encryptCheckBox = makeEncryptCheckBox(view);

    auto* layout = new QGridLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label, 0, 0, 1, 2);
    layout->addWidget(_folderField, 1, 0);
    layout->addWidget(choose, 1, 1);
    layout->addWidget(_encryptCheckBox, 2, 0, 1, 2);
    // An empty row that takes the extra height keeps the controls at the top of a taller view.
    layout->setRowStretch(3, 1);
    setView(view);
}

void OQFolderDeviceController::showSettings(const QVariantMap& settings)
{
    // The stored path is shown as it is; it is reformatted only when it is read back.
    _folderField->setText(OQDictionaryValues::stringValue(settings, OQDeviceMountPath));
    _encryptCheckBox->setChecked(OQDictionaryValues::boolValue(settings, OQDeviceIsSecure));
}

void OQFolderDeviceController::readSettings(QVariantMap& settings) const
{
    const QString path = folderPath();
    // When nothing is typed, the key is removed rather than saved as an empty path.
    if (path.isEmpty())
        settings.remove(OQDeviceMountPath);
    else
        settings.insert(OQDeviceMountPath, path);
    settings.insert(OQDeviceIsSecure, _encryptCheckBox->isChecked());
}

QString OQFolderDeviceController::folderPath() const
{
    const QString typed = _folderField->text().trimmed();
    if (typed.isEmpty())
        return {};
    const QString expanded = OQKitStrings::expandTilde(typed);
    // A relative result is returned unchanged, so settingsProblem can report it as typed. Cleaning
    // turns /media//disk/./Backups/ into /media/disk/Backups.
    return QDir::isAbsolutePath(expanded) ? QDir::cleanPath(expanded) : expanded;
}

std::optional<OQDeviceController::Problem> OQFolderDeviceController::settingsProblem() const
{
    const QString path = folderPath();
    if (path.isEmpty())
        return Problem { tr("No folder chosen"), tr("Choose the folder to back up to, or type its full path.") };
    if (!QDir::isAbsolutePath(path)) {
        return Problem { tr("The folder is not a full path"),
            tr("“%1” does not say where the folder is. Type its full path, starting with / or ~.").arg(path) };
    }
    const QFileInfo folder(path);
    if (!folder.exists()) {
        return Problem { tr("The folder does not exist"),
            tr("There is no folder “%1”. Choose a folder that exists, or create it first.").arg(path) };
    }
    if (!folder.isDir()) {
        return Problem { tr("This is not a folder"),
            tr("“%1” is a file, not a folder. Choose a folder to back up to.").arg(path) };
    }
    // Creating files in a directory needs both write and search (execute) permission on it.
    if (!folder.isWritable() || !folder.isExecutable()) {
        return Problem { tr("You cannot write in this folder"),
            tr("You do not have permission to create files in “%1”. Choose another folder, or change the "
               "folder's permissions.")
                .arg(path) };
    }
    return std::nullopt;
}

void OQFolderDeviceController::onChoose()
{
    // The QPointer turns null once the panel has closed and deleted itself, so only a panel that
    // is still open is raised.
    if (_chooseFolderPanel) {
        _chooseFolderPanel->raise();
        return;
    }
    // The panel is parented to the view's window only while the view is shown; otherwise it has no
    // parent.
    QWidget* parent = view() && view()->isVisible() ? view()->window() : nullptr;
    const QString typed = folderPath();
    // A relative, missing or non-directory path starts the panel in the home folder instead.
    const QString start = QFileInfo(typed).isDir() ? typed : QDir::homePath();
    auto* panel = new OQOpenPanel(parent);
    panel->setWindowTitle(tr("Choose the folder to back up to"));
    panel->setDirectory(start);
    panel->setObjectName(QStringLiteral("chooseFolderPanel"));
    // Deleting itself on close is what clears _chooseFolderPanel.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setFileMode(QFileDialog::Directory);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setLabelText(QFileDialog::Accept, tr("Choose"));
    connect(panel, &QFileDialog::fileSelected, this, [this](const QString& folder) {
        // An empty selection leaves the typed text as it was.
        if (!folder.isEmpty())
            _folderField->setText(QDir::cleanPath(folder));
    });
    // The places the user added to the sidebar stay from one panel to the next.
    panel->expandTrackableOutlineView();
    // Connected to the panel's own finished signal, so the sidebar state is saved whether the user
    // chooses or cancels.
    connect(panel, &QDialog::finished, panel, &OQOpenPanel::saveTrackableOutlineViewState);
    _chooseFolderPanel = panel;
    // open() returns at once; the choice arrives later through fileSelected.
    panel->open();
}
