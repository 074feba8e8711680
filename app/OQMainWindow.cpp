/*
 * Builds the main window's widgets: one stacked view switches between the service pane and the
 * plans page, and inside the plans page a second stacked view switches between the plan table and
 * a page shown when there are no plans. The constructor adds the pages in the order of the MainTab
 * and SecondaryTab enums, so selecting a tab only casts the enum to a page index. The make methods
 * build the header, the empty-plan page and the button bar, and keep pointers to the controls the
 * main controller wires. setPauseButtonImage keeps the pause button and header subtitle in step,
 * and changeEvent turns activation and minimising into focusChanged signals.
 */
#include "app/OQMainWindow.h"

#include "app/OQBackupsTableView.h"
#include "platform/OQBundle.h"
#include "service/OQOstreldStateController.h"
#include "views/OQBackgroundView.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The image name that means running; setPauseButtonImage compares against it, so any other name
// shows the resume state.
const QString pauseImage = QStringLiteral("Pause.png");

// Returns the page it was given, so a page can be named inline inside addWidget.
QWidget* namedPage(QWidget* page, const QString& name)
{
    page->setObjectName(name);
    return page;
}

QIcon bundleIcon(const QString& imageName)
{
    const QString path = OQBundle::mainBundle()->pathForResource(imageName, QString());
    // A resource that is not found gives a null icon rather than an icon loaded from an empty
    // path.
    return path.isEmpty() ? QIcon() : QIcon(path);
}

QIcon themeIcon(const QString& name, QStyle::StandardPixmap fallback)
{
    // Uses the desktop theme's icon when there is one, otherwise the current style's standard
    // pixmap.
    return QIcon::fromTheme(name, QApplication::style()->standardIcon(fallback));
}

// The shared look of the bar's tool buttons: a 20×20 icon with its text beside it, framed because
// auto-raise is off.
QToolButton* barButton(const QString& objectName, const QString& text, const QIcon& icon, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(text);
    button->setIcon(icon);
    button->setIconSize(QSize(20, 20));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(false);
    return button;
}

// A button that pulls its menu down as soon as it is pressed.
QToolButton* pullDownButton(const QString& objectName, const QString& text, const QIcon& icon, QWidget* parent)
{
    QToolButton* button = barButton(objectName, text, icon, parent);
    // Instant popup: a press anywhere on the button opens its menu, and there is no separate
    // default action.
    button->setPopupMode(QToolButton::InstantPopup);
    return button;
}

QFrame* separator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}
}

OQMainWindow::OQMainWindow(QWidget* parent)
    : QMainWindow(parent)
    , _ostreldStateController(new OQOstreldStateController)
    , _mainTabView(new QStackedWidget)
    , _secondaryTabView(new QStackedWidget)
    , _backupsTableView(new OQBackupsTableView)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(tr("Ostrel Quorvane"));
    resize(720, 560);
    setMinimumSize(600, 420);

    _secondaryTabView->setObjectName(QStringLiteral("secondaryTabView"));
    // The add order sets the page indices: 0 is BackupPlans and 1 is NoBackupPlans, matching the
    // enum that selectSecondaryTab casts straight to an index.
    _secondaryTabView->addWidget(namedPage(_backupsTableView, QStringLiteral("backupPlans")));
    _secondaryTabView->addWidget(namedPage(makeNoBackupPlansPage(), QStringLiteral("noBackupPlans")));

    _mainTabView->setObjectName(QStringLiteral("mainTabView"));
    // NoOstreld becomes index 0 and Main index 1; the first page added is the current one, so the
    // window opens on the service pane.
    _mainTabView->addWidget(namedPage(_ostreldStateController, QStringLiteral("noOstreld")));
    _mainTabView->addWidget(namedPage(makePlansPage(), QStringLiteral("main")));
    setCentralWidget(_mainTabView);
    // Runs after the pages are built because it writes to _pauseButton and _headerSubtitle, which
    // makePlansPage creates; the window starts in the running state.
    setPauseButtonImage(pauseImage);
}

QWidget* OQMainWindow::makePlansPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    layout->addWidget(separator(page));
    // Stretch factor 1 lets only the plan area grow on resize, while the header and button bar
    // keep their height.
    layout->addWidget(_secondaryTabView, 1);
    layout->addWidget(separator(page));
    layout->addWidget(makeButtonBar());
    return page;
}

QWidget* OQMainWindow::makeHeader()
{
    auto* header = new OQBackgroundView;
    header->setObjectName(QStringLiteral("mainHeader"));
    header->setBackgroundColor(palette().color(QPalette::Base));
    header->setBorderColor(QColor());
    auto* icon = new QLabel(header);
    icon->setPixmap(QApplication::windowIcon().pixmap(40, 40));
    auto* title = new QLabel(tr("Backup Plans"), header);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    // For example, a 10-point font becomes 13 points.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    title->setFont(titleFont);
    _headerSubtitle = new QLabel(header);
    _headerSubtitle->setObjectName(QStringLiteral("headerSubtitle"));
    // A disabled label is drawn in the style's dimmed text colour.
    _headerSubtitle->setEnabled(false);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(title);
    texts->addWidget(_headerSubtitle);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(12);
    layout->addWidget(icon);
    layout->addLayout(texts, 1);
    return header;
}

QWidget* OQMainWindow::makeNoBackupPlansPage()
{
    auto* page = new QWidget;
    auto* message = new QLabel(tr("There are no backup plans yet."), page);
    QFont bold = message->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    message->setFont(bold);
    auto* hint = new QLabel(tr("A backup plan says what to back up and where to keep it."), page);
    hint->setEnabled(false);
    _createFirstPlanButton = new QPushButton(
        themeIcon(QStringLiteral("list-add"), QStyle::SP_FileDialogNewFolder), tr("Create Backup Plan"), page);
    _createFirstPlanButton->setObjectName(QStringLiteral("createFirstPlanButton"));

    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(10);
    layout->addStretch();
    layout->addWidget(message, 0, Qt::AlignHCenter);
    layout->addWidget(hint, 0, Qt::AlignHCenter);
    layout->addSpacing(6);
    layout->addWidget(_createFirstPlanButton, 0, Qt::AlignHCenter);
    layout->addStretch();
    return page;
}

QWidget* OQMainWindow::makeButtonBar()
{
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("buttonBar"));
    _addbackupPlanButton = pullDownButton(QStringLiteral("addbackupPlanButton"), tr("New"),
        themeIcon(QStringLiteral("list-add"), QStyle::SP_FileDialogNewFolder), bar);
    _addbackupPlanButton->setToolTip(tr("Create a backup plan or share photos online"));
    _settingsButton = pullDownButton(QStringLiteral("settingsButton"), tr("Settings"),
        themeIcon(QStringLiteral("emblem-system"), QStyle::SP_FileDialogDetailedView), bar);
    _settingsButton->setToolTip(tr("Change, verify or remove the selected backup plan"));
    // Starts disabled, as no plan is selected when the window is built.
    _settingsButton->setEnabled(false);
    // Starts with no text or icon; setPauseButtonImage fills both in at the end of the
    // constructor.
    _pauseButton = barButton(QStringLiteral("pauseButton"), QString(), QIcon(), bar);
    _restoreButton = new QPushButton(
        themeIcon(QStringLiteral("document-revert"), QStyle::SP_DialogResetButton), tr("Restore..."), bar);
    _restoreButton->setObjectName(QStringLiteral("restoreButton"));
    _restoreButton->setToolTip(tr("Restore files of the selected backup plan"));
    _restoreButton->setEnabled(false);

    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(6);
    layout->addWidget(_addbackupPlanButton);
    layout->addWidget(_settingsButton);
    layout->addSpacing(12);
    layout->addWidget(_pauseButton);
    // The stretch pushes the restore button to the right edge.
    layout->addStretch();
    layout->addWidget(_restoreButton);
    return bar;
}

void OQMainWindow::setPauseButtonImage(const QString& imageName)
{
    _pauseButtonImage = imageName;
    // Any name other than "Pause.png" counts as paused: "Resume.png" gives the text "Resume" and
    // the subtitle "All backup plans are paused."
    const bool pause = imageName == pauseImage;
    _pauseButton->setIcon(bundleIcon(imageName));
    _pauseButton->setText(pause ? tr("Pause") : tr("Resume"));
    _pauseButton->setToolTip(pause ? tr("Pause all backups") : tr("Resume all backups"));
    _headerSubtitle->setText(pause ? tr("All backup plans are active.") : tr("All backup plans are paused."));
}

void OQMainWindow::selectMainTab(MainTab tab)
{
    _mainTabView->setCurrentIndex(int(tab));
}

OQMainWindow::MainTab OQMainWindow::selectedMainTab() const
{
    // Both stacks always hold two pages, so the index maps to one of the enum's values.
    return MainTab(_mainTabView->currentIndex());
}

void OQMainWindow::selectSecondaryTab(SecondaryTab tab)
{
    _secondaryTabView->setCurrentIndex(int(tab));
}

OQMainWindow::SecondaryTab OQMainWindow::selectedSecondaryTab() const
{
    return SecondaryTab(_secondaryTabView->currentIndex());
}

void OQMainWindow::changeEvent(QEvent* event)
{
    // On a window state change, a minimised window reports unfocused even if it is still the
    // active window.
    if (event->type() == QEvent::ActivationChange)
        emit focusChanged(isActiveWindow());
    else if (event->type() == QEvent::WindowStateChange)
        emit focusChanged(!isMinimized() && isActiveWindow());
    // The event is passed on after the signal so the base class still handles it.
    QMainWindow::changeEvent(event);
}
