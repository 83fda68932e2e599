/*
 * Checks a keyed set of child widgets placed in a layout after a fixed number of leading items. It
 * reuses one widget per key across syncs, orders the layout by the keys given and drops duplicate
 * keys. Removed widgets are hidden at once and deleted only later. Each sync takes the wanted keys
 * and a creator, which is called only for keys not seen before.
 */
#include "views/kit/KeyedChildren.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

using namespace kestrum;

TEST(KeyedChildren, ChildrenFollowTheirKeysThroughCreationReorderAndRemoval) {
    QWidget container;
    auto* layout = new QVBoxLayout(&container);
    auto* header = new QLabel(QStringLiteral("header"));
    layout->addWidget(header);
    container.show();
    // The 1 keeps the header at layout index 0, so synced children start after it.
    KeyedChildren<QString, QLabel> children(*layout, 1);
    int created = 0;
    const auto create = [&](const QString& key) {
        ++created;
        auto* label = new QLabel(key, &container);
        if (key == u"hidden")
            label->hide();
        return label;
    };
    const auto layoutOrder = [&] {
        QStringList order;
        for (int i = 0; i < layout->count(); ++i)
            order.append(static_cast<QLabel*>(layout->itemAt(i)->widget())->text());
        return order;
    };

    const QList<QLabel*> first = children.sync({"a", "b", "c"}, create);
    EXPECT_EQ(created, 3);
    EXPECT_EQ(layoutOrder(), (QStringList{"header", "a", "b", "c"}));
    EXPECT_TRUE(first[0]->isVisible()) << "shown within the pass, laid out at once";
    layout->activate();
    EXPECT_GT(first[2]->y(), first[0]->y());
    QPointer<QLabel> b = first[1];

    const QList<QLabel*> second = children.sync({"c", "a", "c"}, create);
    EXPECT_EQ(created, 3) << "kept keys keep their child";
    // The repeated "c" yields one child, and "b" drops out of both the result and the layout.
    EXPECT_EQ(second, (QList<QLabel*>{first[2], first[0]}));
    EXPECT_EQ(layoutOrder(), (QStringList{"header", "c", "a"}));
    EXPECT_TRUE(b) << "deleted later, not inside the pass";
    EXPECT_TRUE(b->isHidden());
    // Flushing deferred deletes is what destroys the removed child, so the guarded pointer turns
    // null only here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(b);

    children.sync({"c", "d", "a"}, create);
    EXPECT_EQ(created, 4);
    EXPECT_EQ(layoutOrder(), (QStringList{"header", "c", "d", "a"}));
    EXPECT_EQ(children.find("d")->text(), QStringLiteral("d"));
    EXPECT_EQ(children.find("b"), nullptr);
    EXPECT_EQ(children.size(), 3);
    EXPECT_FALSE(children.sync({"hidden"}, create).first()->isVisible())
        << "a child its creator hid stays hidden";
}
