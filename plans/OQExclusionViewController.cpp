/*
 * Edits one exclusion row: a type pop-up switches a two-page stack between the size controls
 * (index 0) and the extension field (index 1). setFilter loads a filter into these controls,
 * filter() reads them back through OQExclusionRule into a new filter, and showProblem shows any
 * reason for refusal under the row. Each pop-up item carries an enum tag as its data, and
 * currentTag and selectTag translate between tags and indexes. The hidden-files rule hides the
 * type pop-up and options and shows a fixed label in the same grid cell instead.
 */
#include "plans/OQExclusionViewController.h"

#include "kit/core/OQFileCategoryFilter.h"
#include "kit/core/OQFileSizeFilter.h"
#include "kit/core/OQHiddenFilesFilter.h"
#include "plans/OQExclusionRule.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>

namespace {
// The unit titles are stored in the filters as they stand; the kit knows each of them.
const QStringList sizeUnits { QStringLiteral("bytes"), QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB"),
    QStringLiteral("TB") };
}

OQExclusionViewController::OQExclusionViewController()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("exclusionView"));
    _exclusionTypePopUp = new QComboBox(view);
    _exclusionTypePopUp->setObjectName(QStringLiteral("exclusionTypePopUp"));
    // The tags are stored as item data, so lookups go through the data and not the item position.
    _exclusionTypePopUp->addItem(tr("Size"), int(SizeExclusion));
    _exclusionTypePopUp->addItem(tr("Extension"), int(ExtensionExclusion));
    connect(_exclusionTypePopUp, &QComboBox::currentIndexChanged, this,
        &OQExclusionViewController::handleExclusionTypeChange);

    _optionsTabView = new QStackedWidget(view);
    _optionsTabView->setObjectName(QStringLiteral("optionsTabView"));
    auto* sizePage = new QWidget(_optionsTabView);
    sizePage->setObjectName(SizePage);
    _sizeTypePopUp = new QComboBox(sizePage);
    _sizeTypePopUp->setObjectName(QStringLiteral("sizeTypePopUp"));
    _sizeTypePopUp->addItem(tr("is greater than"), int(GreaterThan));
    _sizeTypePopUp->addItem(tr("is less than"), int(LessThan));
    _sizeField = new QLineEdit(sizePage);
    _sizeField->setObjectName(QStringLiteral("sizeField"));
    _sizeField->setPlaceholderText(tr("10"));
    _sizeField->setMaximumWidth(90);
    _sizeUnitPopUp = new QComboBox(sizePage);
    _sizeUnitPopUp->setObjectName(QStringLiteral("sizeUnitPopUp"));
    _sizeUnitPopUp->addItems(sizeUnits);
    // New rows start with megabytes selected.
    _sizeUnitPopUp->setCurrentText(QStringLiteral("MB"));
    auto* sizeLayout = new QHBoxLayout(sizePage);
    sizeLayout->setContentsMargins(0, 0, 0, 0);
    sizeLayout->addWidget(_sizeTypePopUp);
    sizeLayout->addWidget(_sizeField);
    sizeLayout->addWidget(_sizeUnitPopUp);
    sizeLayout->addStretch();
    // handleExclusionTypeChange relies on this page order: 0 for size, 1 for extensions.
    _optionsTabView->addWidget(sizePage);

    auto* extensionPage = new QWidget(_optionsTabView);
    extensionPage->setObjectName(ExtensionPage);
    _extensionsField = new QLineEdit(extensionPage);
    _extensionsField->setObjectName(QStringLiteral("extensionsField"));
    _extensionsField->setPlaceholderText(tr("tmp, bak, iso"));
    auto* extensionLayout = new QHBoxLayout(extensionPage);
    extensionLayout->setContentsMargins(6, 0, 0, 0);
    extensionLayout->addWidget(new QLabel(tr("is one of"), extensionPage));
    extensionLayout->addWidget(_extensionsField, 1);
    _optionsTabView->addWidget(extensionPage);

    _excludeHiddenLabel = new QLabel(tr("Hidden files and folders (their names start with a dot)"), view);
    _excludeHiddenLabel->setObjectName(QStringLiteral("excludeHiddenLabel"));
    _excludeHiddenLabel->hide();
    _problemLabel = new QLabel(view);
    _problemLabel->setObjectName(QStringLiteral("problemLabel"));
    _problemLabel->setWordWrap(true);
    _problemLabel->setStyleSheet(QStringLiteral("color: #c62828;"));
    _problemLabel->hide();

    auto* layout = new QGridLayout(view);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->addWidget(_exclusionTypePopUp, 0, 0);
    layout->addWidget(_optionsTabView, 0, 1);
    // The hidden-files label occupies the same first row as the pop-up and options, spanning both
    // columns; setFilter shows one or the other.
    layout->addWidget(_excludeHiddenLabel, 0, 0, 1, 2);
    layout->addWidget(_problemLabel, 1, 0, 1, 2);
    layout->setColumnStretch(1, 1);
    setView(view);
}

int OQExclusionViewController::currentTag(const QComboBox* popUp) const
{
    // With no current item the data is invalid and reads as 0, which is SizeExclusion or
    // GreaterThan.
    return popUp->currentData().toInt();
}

void OQExclusionViewController::selectTag(QComboBox* popUp, int tag) const
{
    // A tag missing from the pop-up gives -1 from findData, which leaves the pop-up with no item
    // selected.
    popUp->setCurrentIndex(popUp->findData(tag));
}

void OQExclusionViewController::setFilter(const OQFilterPtr& filter)
{
    _filter = filter;
    // Any earlier problem is cleared; a null filter leaves the controls at their defaults for a
    // new row.
    showProblem(QString());
    if (!filter)
        return;
    if (filter->classId() == OQHiddenFilesFilter::FilterClassId) {
        // Both controls are hidden so that only the hidden-files label shows in that cell.
        for (QWidget* control : std::initializer_list<QWidget*> { _exclusionTypePopUp, _optionsTabView })
            control->hide();
        _excludeHiddenLabel->show();
    } else if (const auto* size = dynamic_cast<const OQFileSizeFilter*>(filter.get())) {
        selectTag(_exclusionTypePopUp, SizeExclusion);
        selectTag(_sizeTypePopUp, size->sizeIsLess() ? LessThan : GreaterThan);
        _sizeField->setText(size->fileSize());
        // Units are matched by exact text against the pop-up's titles.
        const int unit = _sizeUnitPopUp->findText(size->sizeUnit());
        if (unit >= 0) {
            _sizeUnitPopUp->setCurrentIndex(unit);
        } else {
            // A unit of an older list: kept as it is, so that the rule reads back the same.
            _sizeUnitPopUp->addItem(size->sizeUnit());
            _sizeUnitPopUp->setCurrentIndex(_sizeUnitPopUp->count() - 1);
        }
    } else if (const auto* category = dynamic_cast<const OQFileCategoryFilter*>(filter.get())) {
        selectTag(_exclusionTypePopUp, ExtensionExclusion);
        _extensionsField->setText(category->extensions().join(QStringLiteral(", ")));
    }
    // Called explicitly because selectTag emits no index change when the pop-up is already on that
    // index, which would leave the page out of step.
    handleExclusionTypeChange();
}

void OQExclusionViewController::handleExclusionTypeChange()
{
    _optionsTabView->setCurrentIndex(currentTag(_exclusionTypePopUp) == ExtensionExclusion ? 1 : 0);
}

OQFilterPtr OQExclusionViewController::filter()
{
    // A hidden-files rule is returned as is, whether it is recognised by the bundle's instance id
    // or by its class id; no new filter is made for it.
    if (_filter
        && (_filter->instanceId() == HiddenFilesInstanceId
            || _filter->classId() == OQHiddenFilesFilter::FilterClassId)) {
        showProblem(QString());
        return _filter;
    }
    OQExclusionRule::Result rule;
    switch (currentTag(_exclusionTypePopUp)) {
    case SizeExclusion:
        // The unit is passed as its displayed title, including any unit that setFilter added to
        // the list.
        rule = OQExclusionRule::sizeRule(
            _sizeField->text(), currentTag(_sizeTypePopUp) == LessThan, _sizeUnitPopUp->currentText());
        break;
    case ExtensionExclusion:
        rule = OQExclusionRule::extensionRule(_extensionsField->text());
        break;
    default:
        // Any tag other than the two types gives no filter and this problem.
        rule.problem = tr("Choose what the rule looks at: the size or the extension.");
        break;
    }
    // An empty problem hides the label, so a successful read clears an earlier message.
    showProblem(rule.problem);
    return rule.filter;
}

void OQExclusionViewController::showProblem(const QString& problem)
{
    _problem = problem;
    _problemLabel->setText(problem);
    _problemLabel->setVisible(!problem.isEmpty());
}
