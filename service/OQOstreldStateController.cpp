/*
 * Builds the service pane as a centred column of a message label, a thin progress bar and a Start
 * button, with stretches above and below that keep it in the vertical middle. All three state
 * methods go through show, which sets the text and which of the indicator and the button are
 * visible. The constructor starts in the not-running state. The query methods read the widgets
 * back, so they report whatever show last set.
 */
#include "service/OQOstreldStateController.h"

#include "service/OQServiceControl.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

OQOstreldStateController::OQOstreldStateController(QWidget* parent)
    : QWidget(parent)
    , _ostreldStateMessage(new QLabel(this))
    , _progressIndicator(new QProgressBar(this))
    , _startOstrelButton(new QPushButton(tr("Start"), this))
{
    setObjectName(QStringLiteral("ostreldState"));
    _ostreldStateMessage->setObjectName(QStringLiteral("ostreldStateMessage"));
    _ostreldStateMessage->setAlignment(Qt::AlignCenter);
    QFont font = _ostreldStateMessage->font();
    // The message is drawn 15% larger than the label's default font.
    font.setPointSizeF(font.pointSizeF() * 1.15);
    _ostreldStateMessage->setFont(font);
    _progressIndicator->setObjectName(QStringLiteral("ostreldProgressIndicator"));
    _progressIndicator->setTextVisible(false);
    _progressIndicator->setFixedWidth(160);
    _progressIndicator->setMaximumHeight(8);
    _startOstrelButton->setObjectName(QStringLiteral("startOstrelButton"));
    connect(_startOstrelButton, &QPushButton::clicked, this, &OQOstreldStateController::startOstreld);

    auto* centre = new QVBoxLayout;
    centre->setSpacing(12);
    centre->addWidget(_ostreldStateMessage, 0, Qt::AlignHCenter);
    centre->addWidget(_progressIndicator, 0, Qt::AlignHCenter);
    centre->addWidget(_startOstrelButton, 0, Qt::AlignHCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addLayout(centre);
    layout->addStretch();
    ostreldNotRunning();
}

void OQOstreldStateController::ostreldNotRunning()
{
    show(tr("Ostrel Background Service is not running"), false, true);
}

void OQOstreldStateController::ostreldInitializing()
{
    show(tr("Ostrel Background Service is initializing..."), true, false);
}

void OQOstreldStateController::ostreldInitialized()
{
    show(tr("Ostrel Background Service initialized"), false, false);
}

void OQOstreldStateController::show(const QString& message, bool animating, bool startButtonShown)
{
    _ostreldStateMessage->setText(message);
    // A busy range (0, 0) makes the bar animate; a stopped indicator is not drawn at all.
    _progressIndicator->setRange(0, animating ? 0 : 1);
    // The bar is shown only while busy, so the not-running and initialized states show text alone.
    _progressIndicator->setVisible(animating);
    _startOstrelButton->setVisible(startButtonShown);
    _progressIndicator->update();
}

QString OQOstreldStateController::message() const
{
    return _ostreldStateMessage->text();
}

bool OQOstreldStateController::isIndicatorAnimating() const
{
    // isHidden looks only at the bar's own flag, so the answer holds even while the pane itself is
    // off screen.
    return _progressIndicator->maximum() == 0 && !_progressIndicator->isHidden();
}

bool OQOstreldStateController::isStartButtonVisible() const
{
    return !_startOstrelButton->isHidden();
}

void OQOstreldStateController::startOstreld()
{
    // The connection is picked up afterwards by the retry timer or by the service's "dummy".
    OQServiceControl::handleRestartOstreld();
}
