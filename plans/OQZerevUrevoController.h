#pragma once

#include "kit/core/OQFilter.h"
#include "platform/OQViewController.h"

#include <QString>

class OQCheckOutlineView;
class OQQuickPicksProvider;
class OQSmartPickViewController;
class OQZerevUrevoModel;

// The ZerevUrevo tab: one list of the bundle (and, for the list "ZerevUrevo", the installed quick picks)
// with a check box per entry. Checking an entry checks what is below it and above it; unchecking it
// unchecks what is below it, and above it whatever has no other checked entry left. The two SmartPicks
// that scan the whole home folder warn, once per tab, the first time they are checked directly or through
// one of their children. The filters shown are the tab's own: the given ones are copied. Main thread only.
class OQZerevUrevoController final : public OQViewController {
    Q_OBJECT

public:
    static inline const QString AllMusicSmartPickId = QStringLiteral("8C525FD3-D0A1-404D-A856-6CC44653C92A");
    static inline const QString AllPicturesSmartPickId = QStringLiteral("A5459A81-6183-4779-B978-4320B275ACD7");
    static inline const QString ZerevUrevoList = QStringLiteral("ZerevUrevo");
    static inline const QString FlickrZerevUrevoList = QStringLiteral("FlickrZerevUrevo");
    static inline const QString ShutterflyZerevUrevoList = QStringLiteral("ShutterflyZerevUrevo");

    // quickPicks: where the quick picks come from (the shared provider when null).
    explicit OQZerevUrevoController(const QString& plistName, OQQuickPicksProvider* quickPicks = nullptr);
    ~OQZerevUrevoController() override;

    QWidget* zerevUrevoView() const { return view(); }
    OQCheckOutlineView* zerevUrevoOutline() const { return _zerevUrevoOutline; }
    OQZerevUrevoModel* model() const { return _model; }

    // The filters of the checked top-level entries, in list order.
    OQFilterList selectedFilters() const;
    // Shows these filters' states: each takes the place of the equal entry, or comes after the list.
    void setSelectedFilters(const OQFilterList& selectedFilters);

    void checkFilter(const OQFilterPtr& filter);
    void uncheckFilter(const OQFilterPtr& filter);

    static bool isAllMusicOrAllPictures(const OQFilter& filter);

private:
    void loadList(OQQuickPicksProvider* quickPicks);
    void setChecked(OQSmartPickViewController* row, bool checked);
    void activateAncestors(const OQFilterPtr& ancestor);
    void setSubtreeActive(const OQFilterPtr& filter, bool active);
    void warnAboutSlowDown(const OQFilter& filter);
    void selectionDidChange();

    QString _plistName;
    OQZerevUrevoModel* _model;
    OQCheckOutlineView* _zerevUrevoOutline;
    OQSmartPickViewController* _selectedSmartPick = nullptr;
    bool _allMyMusicWasSelected = false;
    bool _allMyPicturesWasSelected = false;
};
