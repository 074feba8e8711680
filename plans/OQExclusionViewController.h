#pragma once

#include "kit/core/OQFilter.h"
#include "platform/OQViewController.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;

// One row of the exclusions list: a rule by size ("is greater than" / "is less than" a number of a unit) or
// by extension (a list separated by commas), or the hidden-files rule, which shows only what it does.
// Reading the row back makes a new filter from what it shows; text that makes no rule makes none, and the
// row says why under it. Main thread only.
class OQExclusionViewController final : public OQViewController {
    Q_OBJECT

public:
    enum ExclusionType { SizeExclusion = 0, ExtensionExclusion = 1 };
    enum SizeComparison { GreaterThan = 0, LessThan = 1 };
    // The instance id of the hidden-files rule the bundle offers; such a row gives its filter back as it is.
    static inline const QString HiddenFilesInstanceId = QStringLiteral("59A80F3F-82AB-4E1B-A5AD-512D662C9BAF");
    // The options pages, by object name.
    static inline const QString SizePage = QStringLiteral("size");
    static inline const QString ExtensionPage = QStringLiteral("extension");

    OQExclusionViewController();

    // Shows the filter: a size or an extension rule in its controls, the hidden-files rule alone; nothing
    // for no filter (a new row: the size page and the first type).
    void setFilter(const OQFilterPtr& filter);
    // The rule the row shows, or null when its text makes none (problem() then says why). The hidden-files
    // rule, and any filter with the bundle's hidden-files id, comes back unchanged.
    OQFilterPtr filter();
    const QString& problem() const { return _problem; }

    // The type pop-up's action: shows the options of the chosen type.
    void handleExclusionTypeChange();

private:
    int currentTag(const QComboBox* popUp) const;
    void selectTag(QComboBox* popUp, int tag) const;
    void showProblem(const QString& problem);

    OQFilterPtr _filter;
    QString _problem;
    QComboBox* _exclusionTypePopUp;
    QStackedWidget* _optionsTabView;
    QComboBox* _sizeTypePopUp;
    QLineEdit* _sizeField;
    QComboBox* _sizeUnitPopUp;
    QLineEdit* _extensionsField;
    QLabel* _excludeHiddenLabel;
    QLabel* _problemLabel;
};
