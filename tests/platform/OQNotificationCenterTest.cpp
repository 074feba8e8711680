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
    center().addObserver(&a, "Filter.N", nullptr, recorder.as("a"));
    center().addObserver(&b, {}, &sender, recorder.as("b"));
    center().addObserver(&c, "Filter.N", &sender, recorder.as("c"));
    center().addObserver(&d, {}, nullptr, recorder.as("d"));

    const struct {
        QString name;
        const QObject* object;
        QStringList expected;
    } cases[] = {
        { "Filter.N", &sender, { "a", "b", "c", "d" } },
        { "Filter.N", &otherSender, { "a", "d" } },
        { "Filter.M", &sender, { "b", "d" } },
        { "Filter.M", nullptr, { "d" } },
    };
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
    center().addObserver(&observer, "Info.N", nullptr, [&](const OQNotification& n) { received = n; });
    center().postNotificationName("Info.N", &sender, { { "BackupPlanName", "Home" } });
    EXPECT_EQ(received.name, "Info.N");
    EXPECT_EQ(received.object, &sender);
    EXPECT_EQ(received.userInfo.value("BackupPlanName"), "Home");
}

TEST(OQNotificationCenter, ObserversRemovedOrDestroyedDuringDeliveryAreNotCalled)
{
    auto first = std::make_unique<QObject>();
    auto second = std::make_unique<QObject>();
    auto third = std::make_unique<QObject>();
    Recorder recorder;
    center().addObserver(first.get(), "Removal.N", nullptr, [&](const OQNotification&) {
        recorder.heard.append("first");
        center().removeObserver(first.get());
        center().removeObserver(second.get());
        third.reset();
    });
    center().addObserver(second.get(), "Removal.N", nullptr, recorder.as("second"));
    center().addObserver(third.get(), "Removal.N", nullptr, recorder.as("third"));

    center().postNotificationName("Removal.N");
    center().postNotificationName("Removal.N");
    EXPECT_EQ(recorder.heard, QStringList { "first" });
}

TEST(OQNotificationCenter, ObserverAddedDuringDeliveryHearsTheNextPost)
{
    QObject adder;
    QObject late;
    Recorder recorder;
    center().addObserver(&adder, "Add.N", nullptr, [&](const OQNotification&) {
        recorder.heard.append("adder");
        center().removeObserver(&adder);
        center().addObserver(&late, "Add.N", nullptr, recorder.as("late"));
    });
    center().postNotificationName("Add.N");
    center().postNotificationName("Add.N");
    EXPECT_EQ(recorder.heard, (QStringList { "adder", "late" }));
}

TEST(OQNotificationCenter, DestroyedObserverIsForgotten)
{
    Recorder recorder;
    {
        QObject observer;
        center().addObserver(&observer, "Destroyed.N", nullptr, recorder.as("gone"));
    }
    center().postNotificationName("Destroyed.N");
    EXPECT_TRUE(recorder.heard.isEmpty());
}

TEST(OQNotificationCenter, RemoveByNameAndObjectKeepsTheOtherEntries)
{
    QObject observer;
    QObject sender;
    Recorder recorder;
    center().addObserver(&observer, "Partial.A", nullptr, recorder.as("A any"));
    center().addObserver(&observer, "Partial.A", &sender, recorder.as("A sender"));
    center().addObserver(&observer, "Partial.B", nullptr, recorder.as("B"));

    center().removeObserver(&observer, "Partial.A", &sender);
    center().postNotificationName("Partial.A", &sender);
    center().postNotificationName("Partial.B");
    EXPECT_EQ(recorder.heard, (QStringList { "A any", "B" }));

    recorder.heard.clear();
    center().removeObserver(&observer, "Partial.A");
    center().postNotificationName("Partial.A", &sender);
    center().postNotificationName("Partial.B");
    EXPECT_EQ(recorder.heard, QStringList { "B" });
}

TEST(OQNotificationCenter, PostFromAnotherThreadIsDeliveredOnTheMainThread)
{
    QObject observer;
    QThread* deliveredOn = nullptr;
    center().addObserver(
        &observer, "Thread.N", nullptr, [&](const OQNotification&) { deliveredOn = QThread::currentThread(); });
    std::unique_ptr<QThread> poster(QThread::create([] { center().postNotificationName("Thread.N"); }));
    poster->start();
    ASSERT_TRUE(poster->wait(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return deliveredOn != nullptr; }, 5000));
    EXPECT_EQ(deliveredOn, QThread::currentThread());
}

}
