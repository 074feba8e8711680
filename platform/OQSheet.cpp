#include "platform/OQSheet.h"

#include "platform/OQException.h"

#include <QWidget>

namespace {
// Lives as a child of the sheet while it is attached, so that a sheet destroyed early takes its
// unused end handler with it.
class OQSheetSession final : public QObject {
public:
    OQSheetSession(QWidget* sheet, std::function<void(int)> didEnd)
        : QObject(sheet)
        , didEnd(std::move(didEnd))
    {
    }

    std::function<void(int)> didEnd;
};

OQSheetSession* sessionOf(const QWidget* sheet)
{
    for (QObject* child : sheet->children()) {
        if (auto* session = dynamic_cast<OQSheetSession*>(child))
            return session;
    }
    return nullptr;
}
}

void OQSheet::beginSheet(QWidget* sheet, QWidget* parentWindow, std::function<void(int returnCode)> didEnd)
{
    OQAssert(sheet != nullptr);
    OQAssert(parentWindow != nullptr);
    QWidget* parent = parentWindow->window();
    OQAssert(sheet != parent);
    OQAssert(!isSheet(sheet));

    // Qt only applies a change of modality to a hidden window; setParent hides it.
    sheet->setParent(parent, (sheet->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
    sheet->setWindowModality(Qt::WindowModal);
    new OQSheetSession(sheet, std::move(didEnd));

    sheet->ensurePolished();
    if (!sheet->testAttribute(Qt::WA_Resized))
        sheet->adjustSize();
    const QRect parentFrame = parent->geometry();
    sheet->move(parentFrame.center().x() - sheet->width() / 2, parentFrame.top());
    sheet->show();
    sheet->raise();
    sheet->activateWindow();
}

void OQSheet::endSheet(QWidget* sheet, int returnCode)
{
    OQAssert(sheet != nullptr);
    OQSheetSession* session = sessionOf(sheet);
    if (!session)
        return;
    // Detach first: the handler may begin another sheet on the same parent, or this one again.
    std::function<void(int)> didEnd = std::move(session->didEnd);
    delete session;
    sheet->hide();
    sheet->setWindowModality(Qt::NonModal);
    if (didEnd)
        didEnd(returnCode);
}

bool OQSheet::isSheet(const QWidget* window)
{
    return window && sessionOf(window);
}
