/*
 * Starts each background job on its own QThread and tracks it in a list, which finishAll walks at
 * quit after cancelling the HTTP transfers.
 */
#include "maintenance/OQTransferThreads.h"

#include "maintenance/OQHttpClient.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>

namespace {
QList<QPointer<QThread>> runningThreads;
}

void OQTransferThreads::start(std::function<void()> work, QThread::Priority priority)
{
    // Connected once, on the first start, and only if the application object exists by then.
    static const bool watchingQuit = [] {
        if (QCoreApplication* application = QCoreApplication::instance())
            QObject::connect(application, &QCoreApplication::aboutToQuit, application, &OQTransferThreads::finishAll);
        return true;
    }();
    Q_UNUSED(watchingQuit);
    QThread* thread = QThread::create(std::move(work));
    QObject::connect(thread, &QThread::finished, thread, [thread] {
        // Runs on the main thread, where the thread object lives; the QPointer left in the list
        // turns null once the object is deleted.
        runningThreads.removeAll(thread);
        thread->deleteLater();
    });
    runningThreads.append(thread);
    thread->start(priority);
}

void OQTransferThreads::finishAll()
{
    OQHttpClient::setCancelled(true);
    for (const QPointer<QThread>& thread : std::as_const(runningThreads)) {
        if (thread)
            thread->wait();
    }
}
