#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QLabel;
class QPushButton;
class QWidget;

// What the program's wizards look like around their steps: a side with the program's picture and the
// list of the steps, the current one in bold and those still ahead dimmed, and pages that put a title
// above their content. Main thread only.
class OQWizardFrame final {
public:
    // The side, a child of `parent`, listing the step titles.
    OQWizardFrame(const QStringList& stepTitles, QWidget* parent);

    QWidget* side() const { return _side; }
    // Marks the step at this position of the list as the current one.
    void showStep(int position);

    // A page named `identifier` with the title above the content, which it adopts.
    static QWidget* stepPage(const QString& identifier, const QString& title, QWidget* content, QWidget* parent);
    static QLabel* wrappingLabel(const QString& text, QWidget* parent);

    // The buttons below the steps, "helpButton", "backButton" and "continueButton" (the default one).
    struct Buttons {
        QPushButton* help;
        QPushButton* back;
        QPushButton* next;
    };
    // Lays the window out: the side on the left, the steps with the buttons below them on the right.
    Buttons layOut(QWidget* window, QWidget* steps) const;

private:
    QWidget* _side;
    QList<QLabel*> _stepLabels;
};
