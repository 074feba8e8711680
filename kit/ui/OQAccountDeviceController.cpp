/*
 * Builds the settings view of a photo service: a wrapping label that names the service, held at
 * the top by a stretch.
 */
#include "kit/ui/OQAccountDeviceController.h"

#include <QLabel>
#include <QVBoxLayout>

OQAccountDeviceController::OQAccountDeviceController(const QString& serviceName)
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("accountDeviceSettings"));
    auto* text
        = new QLabel(tr("You sign in to your %1 account when you set up a photo plan; there is nothing to set here.")
                         .arg(serviceName),
            view);
    text->setWordWrap(true);
    // Plain text, so the service name is shown as given and never read as markup.
    text->setTextFormat(Qt::PlainText);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text);
    layout->addStretch();
    setView(view);
}
