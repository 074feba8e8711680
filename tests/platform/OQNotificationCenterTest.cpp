/*
 * Tests the in-process OQNotificationCenter. Observers are keyed by a QObject, with an optional
 * name filter and an optional sender filter. The tests cover delivery order, removal, destruction
 * and addition during delivery, partial removal, and posts from another thread. All tests share
 * the default center, and each posts under names of its own.
 */
#include "platform/OQNotificationCenter.h"

#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

namespace {

OQNotificationCenter& center()
{
    return *OQNotificationCenter::defaultCenter();
}

// An observer that records the names of the observers it stands for, in delivery order.
struct Recorder {
    QStringList heard;

    // The callback captures this, so the Recorder must outlive every post that reaches it.
    std::function<void(const OQNotification&)> as(const QString& who)
    {
        return [this, who](const OQNotification&) { heard.append(who); };
    }
};

TEST(OQNotificationCenter, DeliversByNameAndObjectInRegistrationOrder)
{
    QObject sender;
    QObject otherSender;
    QObject a, b, c, d;
    Recorder recorder;
    // An empty name matches any name and a null object any sender: a filters by name, b by sender,
    // c by both, d by neither.
    center().addObserver(&a, QStringLiteral("Filter.N"), nullptr, recorder.as(QStringLiteral("a")));
    center().addObserver(&b, {}, &sender, recorder.as(QStringLiteral("b")));
    center().addObserver(&c, QStringLiteral("Filter.N"), &sender, recorder.as(QStringLiteral("c")));
    center().addObserver(&d, {}, nullptr, recorder.as(QStringLiteral("d")));

    const struct {
        QString name;
        const QObject* object;
        QStringList expected;
    } cases[] = {
        { QStringLiteral("Filter.N"), &sender,
            { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d") } },
        { QStringLiteral("Filter.N"), &otherSender, { QStringLiteral("a"), QStringLiteral("d") } },
        { QStringLiteral("Filter.M"), &sender, { QStringLiteral("b"), QStringLiteral("d") } },
        { QStringLiteral("Filter.M"), nullptr, { QStringLiteral("d") } },
    };
    // Traced: Filter.N from sender reaches all four in registration order; from otherSender only a
    // and d; Filter.M from sender b and d; Filter.M with no sender only d.
    for (const auto& c : cases) {
        recorder.heard.clear();
        center().postNotificationName(c.name, c.object);
        EXPECT_EQ(recorder.heard, c.expected) << c.name.toStdString();
    }
}

TEST(OQNotificationCenter, CallbackGetsNameObjectAndUserInfo)
{
    QObject observer;
    QObject sender;
    OQNotification received;
    center().addObserver(&observer, QStringLiteral("Info.N"), nullptr, [&](const OQNotification& n) { received = n; });
    center().postNotificationName(
        QStringLiteral("Info.N"), &sender, { { QStringLiteral("BackupPlanName"), QStringLiteral("Home") } });
    EXPECT_EQ(received.name, QStringLiteral("Info.N"));
    EXPECT_EQ(received.object, &sender);
    EXPECT_EQ(received.userInfo.value(QStringLiteral("BackupPlanName")), QStringLiteral("Home"));
}

TEST(OQNotificationCenter, ObserversRemovedOrDestroyedDuringDeliveryAreNotCalled)
{
    auto first = std::make_unique<QObject>();
    auto second = std::make_unique<QObject>();
    auto third = std::make_unique<QObject>();
    Recorder recorder;
    // While the first post is being delivered, this callback removes itself and second and
    // destroys third; both were matched for that post but must be skipped, and the second post
    // finds no observers left.
    center().addObserver(first.get(), QStringLiteral("Removal.N"), nullptr, [&](const OQNotification&) {
        recorder.heard.append(QStringLiteral("first"));
        center().removeObserver(first.get());
        center().removeObserver(second.get());
        third.reset();
    });
    center().addObserver(second.get(), QStringLiteral("Removal.N"), nullptr, recorder.as(QStringLiteral("second")));
    center().addObserver(third.get(), QStringLiteral("Removal.N"), nullptr, recorder.as(QStringLiteral("third")));

    center().postNotificationName(QStringLiteral("Removal.N"));
    center().postNotificationName(QStringLiteral("Removal.N"));
    EXPECT_EQ(recorder.heard, QStringList { QStringLiteral("first") });
}

TEST(OQNotificationCenter, ObserverAddedDuringDeliveryHearsTheNextPost)
{
    QObject adder;
    QObject late;
    Recorder recorder;
    // The late observer, added during delivery, is not called for the current post but is for the
    // next; adder removes itself, so it runs once.
    center().addObserver(&adder, QStringLiteral("Add.N"), nullptr, [&](const OQNotification&) {
        recorder.heard.append(QStringLiteral("adder"));
        center().removeObserver(&adder);
        center().addObserver(&late, QStringLiteral("Add.N"), nullptr, recorder.as(QStringLiteral("late")));
    });
    center().postNotificationName(QStringLiteral("Add.N"));
    center().postNotificationName(QStringLiteral("Add.N"));
    EXPECT_EQ(recorder.heard, (QStringList { QStringLiteral("adder"), QStringLiteral("late") }));
}

TEST(OQNotificationCenter, DestroyedObserverIsForgotten)
{
    Recorder recorder;
    {
        QObject observer;
        center().addObserver(&observer, QStringLiteral("Destroyed.N"), nullptr, recorder.as(QStringLiteral("gone")));
    }
    // The observer was destroyed at the end of the block, so its entry is gone even though the
    // callback only captured recorder.
    center().postNotificationName(QStringLiteral("Destroyed.N"));
    EXPECT_TRUE(recorder.heard.isEmpty());
}

TEST(OQNotificationCenter, RemoveByNameAndObjectKeepsTheOtherEntries)
{
    QObject observer;
    QObject sender;
    Recorder recorder;
    center().addObserver(&observer, QStringLiteral("Partial.A"), nullptr, recorder.as(QStringLiteral("A any")));
    center().addObserver(&observer, QStringLiteral("Partial.A"), &sender, recorder.as(QStringLiteral("A sender")));
    center().addObserver(&observer, QStringLiteral("Partial.B"), nullptr, recorder.as(QStringLiteral("B")));

    // Removes only the Partial.A entry filtered on sender; the any-sender Partial.A entry still
    // hears a post from sender.
    center().removeObserver(&observer, QStringLiteral("Partial.A"), &sender);
    center().postNotificationName(QStringLiteral("Partial.A"), &sender);
    center().postNotificationName(QStringLiteral("Partial.B"));
    EXPECT_EQ(recorder.heard, (QStringList { QStringLiteral("A any"), QStringLiteral("B") }));

    recorder.heard.clear();
    // A name without an object removes every Partial.A entry of this observer, whatever its
    // sender; Partial.B stays.
    center().removeObserver(&observer, QStringLiteral("Partial.A"));
    center().postNotificationName(QStringLiteral("Partial.A"), &sender);
    center().postNotificationName(QStringLiteral("Partial.B"));
    EXPECT_EQ(recorder.heard, QStringList { QStringLiteral("B") });
}

TEST(OQNotificationCenter, PostFromAnotherThreadIsDeliveredOnTheMainThread)
{
    QObject observer;
    QThread* deliveredOn = nullptr;
    center().addObserver(&observer, QStringLiteral("Thread.N"), nullptr,
        [&](const OQNotification&) { deliveredOn = QThread::currentThread(); });
    // Posted from a worker thread; delivery is queued to the main thread, so the test must spin
    // the event loop to see it.
    std::unique_ptr<QThread> poster(QThread::create([] { center().postNotificationName(QStringLiteral("Thread.N")); }));
    poster->start();
    ASSERT_TRUE(poster->wait(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return deliveredOn != nullptr; }, 5000));
    // The test body runs on the main thread, so the callback must have run there.
    EXPECT_EQ(deliveredOn, QThread::currentThread());
}

}
