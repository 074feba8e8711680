/*
 * Sets up Qt's non-native file dialog for opening files, then finds its inner widgets by object
 * name. The sidebar's places are saved to and restored from the user defaults under one key. Each
 * accessor returns null when no child with that name exists.
 */
#include "platform/OQOpenPanel.h"

#include "platform/OQUserDefaults.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QListView>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

// The parts are found by the object names Qt's own file dialog gives them.
OQOpenPanel::OQOpenPanel(QWidget* parent)
    : QFileDialog(parent)
{
    // Only Qt's own dialog has the named child widgets the accessors below look for.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptOpen);
}

QPushButton* OQOpenPanel::okButton() const
{
    const auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (!buttons)
        return nullptr;
    QPushButton* open = buttons->button(QDialogButtonBox::Open);
    // Falls back to the Save button when the box holds no Open button.
    return open ? open : buttons->button(QDialogButtonBox::Save);
}

QPushButton* OQOpenPanel::cancelButton() const
{
    const auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    return buttons ? buttons->button(QDialogButtonBox::Cancel) : nullptr;
}

QAbstractButton* OQOpenPanel::newFolderButton() const
{
    return findChild<QToolButton*>(QStringLiteral("newFolderButton"));
}

QWidget* OQOpenPanel::viewContainer() const
{
    return findChild<QFrame*>(QStringLiteral("frame"));
}

void OQOpenPanel::expandTrackableOutlineView()
{
    const QVariant stored = OQUserDefaults::standardUserDefaults()->objectForKey(NSNavPanelSidebarKeyForOpen);
    // Anything other than a stored list, including no stored value, leaves the sidebar untouched.
    if (!sidebar() || stored.typeId() != QMetaType::QVariantList)
        return;
    QList<QUrl> places;
    for (const QVariant& place : stored.toList())
        places.append(QUrl(place.toString()));
    setSidebarUrls(places);
}

void OQOpenPanel::saveTrackableOutlineViewState()
{
    if (!sidebar())
        return;
    QVariantList places;
    for (const QUrl& place : sidebarUrls())
        places.append(place.toString());
    // Places are stored as strings so the value is a plain list of texts.
    OQUserDefaults::standardUserDefaults()->setObject(places, NSNavPanelSidebarKeyForOpen);
}

QListView* OQOpenPanel::sidebar() const
{
    return findChild<QListView*>(QStringLiteral("sidebar"));
}
