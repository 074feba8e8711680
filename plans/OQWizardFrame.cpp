#include "plans/OQWizardFrame.h"

#include "platform/OQBundle.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

OQWizardFrame::OQWizardFrame(const QStringList& stepTitles, QWidget* parent)
    : _side(new QWidget(parent))
{
    _side->setObjectName(QStringLiteral("backgroundImageView"));
    _side->setAutoFillBackground(true);
    _side->setBackgroundRole(QPalette::AlternateBase);
    _side->setFixedWidth(190);
    auto* picture = new QLabel(_side);
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(
        QPixmap(OQBundle::mainBundle()->pathForResource(QStringLiteral("OstrelQuorvane"), QStringLiteral("png")))
            .scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    auto* layout = new QVBoxLayout(_side);
    layout->setContentsMargins(18, 24, 18, 18);
    layout->setSpacing(10);
    layout->addWidget(picture);
    layout->addSpacing(14);
    for (const QString& title : stepTitles) {
        auto* label = new QLabel(title, _side);
        _stepLabels.append(label);
        layout->addWidget(label);
    }
    layout->addStretch();
}

void OQWizardFrame::showStep(int position)
{
    for (int index = 0; index < _stepLabels.size(); ++index) {
        QFont font = _stepLabels.at(index)->font();
        font.setBold(index == position);
        _stepLabels.at(index)->setFont(font);
        _stepLabels.at(index)->setEnabled(index <= position);
    }
}

QWidget* OQWizardFrame::stepPage(const QString& identifier, const QString& title, QWidget* content, QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(identifier);
    auto* heading = new QLabel(title, page);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.35);
    font.setBold(true);
    heading->setFont(font);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(heading);
    content->setParent(page);
    layout->addWidget(content, 1);
    return page;
}

QLabel* OQWizardFrame::wrappingLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

OQWizardFrame::Buttons OQWizardFrame::layOut(QWidget* window, QWidget* steps) const
{
    auto* buttons = new QDialogButtonBox(window);
    buttons->setObjectName(QStringLiteral("buttons"));
    QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
    help->setObjectName(QStringLiteral("helpButton"));
    QPushButton* back
        = buttons->addButton(QCoreApplication::translate("OQWizardFrame", "Back"), QDialogButtonBox::ActionRole);
    back->setObjectName(QStringLiteral("backButton"));
    QPushButton* next
        = buttons->addButton(QCoreApplication::translate("OQWizardFrame", "Continue"), QDialogButtonBox::ActionRole);
    next->setObjectName(QStringLiteral("continueButton"));
    next->setDefault(true);

    auto* right = new QVBoxLayout;
    right->setContentsMargins(24, 22, 24, 16);
    right->setSpacing(16);
    right->addWidget(steps, 1);
    right->addWidget(buttons);
    auto* layout = new QHBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_side);
    layout->addLayout(right, 1);
    window->resize(860, 600);
    return { help, back, next };
}
