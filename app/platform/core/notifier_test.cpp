// Listeners and the value holder over them: who is told, and a listener that changes the list while told.
#include "app/platform/core/notifier.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

TEST(Listeners, TellsEachListenerStillThereInTheOrderTheyCame)
{
    Listeners<int> listeners;
    QStringList told;
    listeners.add([&](int v) { told.append(u"a%1"_s.arg(v)); });
    const int b = listeners.add([&](int v) { told.append(u"b%1"_s.arg(v)); });
    listeners.add([&](int v) { told.append(u"c%1"_s.arg(v)); });
    listeners.notify(1);
    listeners.remove(b);
    listeners.remove(b);
    listeners.notify(2);
    EXPECT_EQ(told, (QStringList {u"a1"_s, u"b1"_s, u"c1"_s, u"a2"_s, u"c2"_s}));
}

TEST(Listeners, AListenerMayRemoveItselfOrAnotherOrAddOneWhileTold)
{
    Listeners<> listeners;
    QStringList told;
    int second = 0;
    int first = 0;
    first = listeners.add([&] {
        told.append(u"first"_s);
        listeners.remove(first);
        listeners.remove(second);
        listeners.add([&] { told.append(u"late"_s); });
    });
    second = listeners.add([&] { told.append(u"second"_s); });
    // The round already under way tells everyone who was there when it began.
    listeners.notify();
    EXPECT_EQ(told, (QStringList {u"first"_s, u"second"_s}));
    told.clear();
    listeners.notify();
    EXPECT_EQ(told, QStringList {u"late"_s});
}

TEST(Notifier, TellsTheNewValueOnlyWhenItChanges)
{
    Notifier<int> notifier(3);
    std::vector<int> told;
    const int id = notifier.addListener([&](const int &v) { told.push_back(v); });
    notifier.set(3);
    notifier.set(4);
    notifier.set(4);
    notifier.removeListener(id);
    notifier.set(5);
    EXPECT_EQ(told, std::vector<int> {4});
    EXPECT_EQ(notifier.value(), 5);
}

}  // namespace
}  // namespace tandrel
