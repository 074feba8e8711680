/*
 * Builds the tree item that stands for a whole backup plan in the restore views, and draws its
 * icons. The factory creates the item and can hang a root folder item beneath it.
 * loadFiltersInChildren then appends one filter item for each inclusion filter that
 * isZerevUrevoFilter accepts, followed by one folder item for each directory filter. The 16-pixel
 * icon is derived from the 32-pixel one on first request and cached in a mutable field.
 */
#include "restore/OQRestoreBackupPlanItem.h"

#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQZerevUrevoFilter.h"
#include "restore/OQRestoreFilterItem.h"
#include "restore/OQRestoreFolderItem.h"
#include "views/OQDestinationImagesProvider.h"

#include <QPainter>

OQRestoreBackupPlanItem::OQRestoreBackupPlanItem(const OQBackupPlanInfo& backupPlanInfo)
    : OQTreeFolderItem(backupPlanInfo.name(), nullptr)
    , _backupPlanInfo(backupPlanInfo)
{
}

std::shared_ptr<OQRestoreBackupPlanItem> OQRestoreBackupPlanItem::itemForBackupPlan(
    const OQBackupPlanInfo& backupPlanInfo, bool loadRootFolderItem)
{
    // The plan item is created first so that the root folder item, which is built with no parent,
    // can be parented to it before being added as a child.
    auto item = std::make_shared<OQRestoreBackupPlanItem>(backupPlanInfo);
    if (loadRootFolderItem) {
        auto root = OQRestoreFolderItem::rootItemForBackupPlanWithId(backupPlanInfo.id(), nullptr);
        root->setParent(item.get());
        item->addChild(root);
    }
    return item;
}

// A filter qualifies when its instance id is one of the fixed ids below or its class id equals the
// filter class's id. Either test alone is enough.
bool OQRestoreBackupPlanItem::isZerevUrevoFilter(const OQFilter& filter)
{
    static const QStringList instanceIds {
        QStringLiteral("CF3B6489-3F1B-4FDA-81EF-2A697DE1548B"),
        QStringLiteral("39DBD38A-3916-49B0-ACD8-D2B1D2A830EE"),
        QStringLiteral("39F878F3-818C-48B7-82DA-8FC7A56D7B73"),
        QStringLiteral("CB2891FC-6276-4808-BF02-BA52D129E3EF"),
        QStringLiteral("E0F8166C-75DB-49AD-85E5-9793BE1D8CC1"),
        QStringLiteral("C764BF34-D81A-4058-9969-E55BDA864873"),
        QStringLiteral("8C525FD3-D0A1-404D-A856-6CC44653C92A"),
        QStringLiteral("81504CF7-DC00-43CE-BBF6-2DC9A5B0AEC8"),
        QStringLiteral("4453A362-2B47-4F09-A5B6-089740318AC1"),
        QStringLiteral("36BC747E-B5B4-4B0F-A99F-6721E1AFA941"),
        QStringLiteral("A5459A81-6183-4779-B978-4320B275ACD7"),
        QStringLiteral("F5742FC6-C9BD-46C8-95F0-B330A51AC459"),
        QStringLiteral("F36F5128-F853-4521-9D0F-E6117CA41E62"),
        QStringLiteral("7B007F2C-0D8A-46BB-81AE-94FF7DA6C177"),
    };
    return instanceIds.contains(filter.instanceId()) || filter.classId() == OQZerevUrevoFilter::FilterClassId;
}

void OQRestoreBackupPlanItem::loadFiltersInChildren()
{
    // Folder items are gathered here and added only after the loop. Every filter item therefore
    // comes before every folder item, whatever order the plan lists its filters in. Filters of any
    // other class are skipped.
    OQTreeFolderItemList folders;
    for (const OQFilterPtr& filter : _backupPlanInfo.inclusionFilters()) {
        if (isZerevUrevoFilter(*filter)) {
            auto item = OQRestoreFilterItem::itemForBackupPlanWithId(_backupPlanInfo.id(), filter);
            item->setParent(this);
            addChild(item);
        } else if (filter->classId() == OQDirectoryFilter::FilterClassId) {
            folders.append(
                std::make_shared<OQRestoreFolderItem>(filter->directory(), this, _backupPlanInfo.id(), true, nullptr));
        }
    }
    addChildren(folders);
}

QImage OQRestoreBackupPlanItem::image32ForItem() const
{
    // The destination image is stretched to fill 32 by 32. When the provider has none, the result
    // is a fully transparent 32 by 32 image rather than a null one.
    const QImage destination = OQDestinationImagesProvider::sharedInstance()->imageForBackupPlan(_backupPlanInfo);
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (!destination.isNull()) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, 32, 32), destination);
    }
    return image;
}

QImage OQRestoreBackupPlanItem::imageForItem() const
{
    // The 32-pixel image is square, so scaling to 16 by 16 keeps its whole content. The cache is
    // tested only for null, so once filled it stays as it is for the item's life.
    if (_image16.isNull())
        _image16 = image32ForItem().scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return _image16;
}
