#include <gtest/gtest.h>

#include <cmath>

#include "platform/layers/layer.h"
#include "platform/layers/transaction.h"

namespace zorvik {
namespace {

std::vector<Layer*> children(const Layer& layer) {
    std::vector<Layer*> out;
    for (const auto& sublayer : layer.sublayers()) out.push_back(sublayer.get());
    return out;
}

void expectPoint(Point actual, Point expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
}

TEST(LayerTree, InsertionsClampRemoveAndMove) {
    auto root = Layer::make();
    auto a = Layer::make(), b = Layer::make(), c = Layer::make(), d = Layer::make();
    root->addSublayer(a);
    root->insertSublayer(b, 99);  // beyond the count: appended
    root->insertSublayer(c, 0);
    root->insertSublayerBelow(d, b.get());
    EXPECT_EQ(children(*root), (std::vector<Layer*>{c.get(), a.get(), d.get(), b.get()}));
    EXPECT_EQ(d->superlayer(), root);

    // Adding a layer that already has a superlayer moves it.
    auto other = Layer::make();
    other->addSublayer(a);
    EXPECT_EQ(children(*root), (std::vector<Layer*>{c.get(), d.get(), b.get()}));
    EXPECT_EQ(a->superlayer(), other);

    b->removeFromSuperlayer();
    EXPECT_EQ(b->superlayer(), nullptr);
    EXPECT_EQ(children(*root), (std::vector<Layer*>{c.get(), d.get()}));
    b->removeFromSuperlayer();  // harmless when detached

    // Below a layer that is not a sublayer: at the bottom.
    root->insertSublayerBelow(b, other.get());
    EXPECT_EQ(root->sublayers().front(), b);
    root->insertSublayerAbove(a, c.get());
    EXPECT_EQ(children(*root), (std::vector<Layer*>{b.get(), c.get(), a.get(), d.get()}));
}

TEST(LayerTree, RefusesCyclesAndMisplacedMasks) {
    auto root = Layer::make(), child = Layer::make(), grandchild = Layer::make();
    root->addSublayer(child);
    child->addSublayer(grandchild);
    EXPECT_THROW(grandchild->addSublayer(root), LayerError);
    EXPECT_THROW(child->addSublayer(child), LayerError);
    EXPECT_THROW(root->setMask(child), LayerError);  // already in a tree
    EXPECT_EQ(child->superlayer(), root);             // nothing changed

    auto mask = GradientLayer::make();
    child->setMask(mask);
    EXPECT_EQ(mask->superlayer(), nullptr);
    EXPECT_EQ(mask->parent(), child.get());
    EXPECT_THROW(root->setMask(mask), LayerError);  // masks another layer
    EXPECT_THROW(root->addSublayer(mask), LayerError);
    child->setMask(nullptr);
    EXPECT_EQ(mask->parent(), nullptr);
    root->setMask(mask);
    EXPECT_EQ(root->mask(), mask);
}

TEST(LayerTree, ParentsReleasedFirstLeaveChildrenDetached) {
    auto child = Layer::make();
    {
        auto parent = Layer::make();
        parent->addSublayer(child);
    }
    EXPECT_EQ(child->superlayer(), nullptr);
    EXPECT_EQ(child->parent(), nullptr);
}

TEST(LayerGeometry, FrameFollowsAnchorAndTransform) {
    auto layer = Layer::make();
    layer->setAnchorPoint({0, 1});
    layer->setFrame({10, 20, 100, 50});
    expectPoint(layer->position(), {10, 70});
    EXPECT_EQ(layer->bounds(), (Rect{0, 0, 100, 50}));
    EXPECT_EQ(layer->frame(), (Rect{10, 20, 100, 50}));

    layer->setAnchorPoint({0.5, 0.5});  // the position stays, so the frame moves
    EXPECT_EQ(layer->frame(), (Rect{-40, 45, 100, 50}));

    layer->setTransform(Transform3D::scale(2, 2));
    EXPECT_EQ(layer->frame(), (Rect{-90, 20, 200, 100}));
    layer->setTransform(Transform3D::rotation(M_PI / 2));
    Rect f = layer->frame();
    EXPECT_NEAR(f.width, 50, 1e-9);
    EXPECT_NEAR(f.height, 100, 1e-9);
    EXPECT_NEAR(f.midX(), 10, 1e-9);
    EXPECT_NEAR(f.midY(), 70, 1e-9);
}

TEST(LayerGeometry, ConvertsBetweenLayersThroughFlipsAndSublayerTransforms) {
    auto host = Layer::make();
    host->setAnchorPoint({0, 0});
    host->setBounds({0, 0, 200, 100});
    host->setGeometryFlipped(true);
    host->setSublayerTransform(Transform3D::scale(2, 2));
    auto child = Layer::make();
    child->setFrame({10, 5, 40, 20});  // in host sublayer points, y down
    host->addSublayer(child);
    auto grandchild = Layer::make();
    grandchild->setAnchorPoint({0, 0});
    grandchild->setPosition({4, 3});
    grandchild->setBounds({0, 0, 2, 2});
    child->addSublayer(grandchild);

    // Target space has y growing upwards: child point (0, 0) is 2 x (10, 5) from the top.
    expectPoint(child->convertPointTo({0, 0}, nullptr), {20, 100 - 10});
    expectPoint(grandchild->convertPointTo({1, 1}, nullptr), {2 * 15, 100 - 2 * 9});
    expectPoint(grandchild->convertPoint({30, 82}, host.get()), {1, 1});
    expectPoint(child->convertPoint({0, 0}, grandchild.get()), {4, 3});
    expectPoint(grandchild->convertPointTo({0, 0}, child.get()), {4, 3});
    Rect r = child->convertRect({0, 0, 2, 2}, grandchild.get());
    EXPECT_NEAR(r.x, 4, 1e-9);
    EXPECT_NEAR(r.width, 2, 1e-9);

    // A mask lives in its owner's coordinates, outside the owner's sublayer mapping.
    auto mask = Layer::make();
    mask->setAnchorPoint({0, 0});
    mask->setBounds({0, 0, 40, 20});
    child->setMask(mask);
    expectPoint(mask->convertPointTo({3, 4}, child.get()), {3, 4});
}

TEST(LayerTiming, LocalTimeFollowsTheAncestors) {
    auto root = Layer::make();
    auto clock = Layer::make();
    auto leaf = Layer::make();
    root->addSublayer(clock);
    clock->addSublayer(leaf);
    EXPECT_DOUBLE_EQ(leaf->convertTime(100), 100);

    leaf->setBeginTime(10);
    leaf->setSpeed(2);
    leaf->setTimeOffset(1);
    EXPECT_DOUBLE_EQ(leaf->convertTime(100), (100 - 10) * 2 + 1);

    // A paused clock: speed 0 and its time offset, whatever the host time.
    clock->setSpeed(0);
    clock->setTimeOffset(50);
    EXPECT_DOUBLE_EQ(clock->convertTime(1e6), 50);
    EXPECT_DOUBLE_EQ(leaf->convertTime(1e6), (50 - 10) * 2 + 1);
    EXPECT_FALSE(leaf->hostTimeFor(81).has_value());

    // Resumed at host time 200 from local time 50: begin time 200 - 50.
    clock->setSpeed(1);
    clock->setTimeOffset(0);
    clock->setBeginTime(150);
    EXPECT_DOUBLE_EQ(clock->convertTime(200), 50);
    EXPECT_DOUBLE_EQ(clock->convertTime(203.5), 53.5);
    EXPECT_DOUBLE_EQ(*clock->hostTimeFor(53.5), 203.5);
    EXPECT_DOUBLE_EQ(leaf->convertTime(7, clock.get()), (7 - 10) * 2 + 1);
}

TEST(LayerTransaction, NestsAndKeepsTheActionsSwitch) {
    EXPECT_EQ(Transaction::depth(), 0);
    {
        Transaction::Scope scope;
        EXPECT_TRUE(Transaction::disableActions());
        Transaction::begin();
        EXPECT_FALSE(Transaction::disableActions());
        EXPECT_EQ(Transaction::depth(), 2);
        Transaction::commit();
        EXPECT_TRUE(Transaction::disableActions());
    }
    Transaction::commit();  // unmatched: ignored
    EXPECT_EQ(Transaction::depth(), 0);
    Transaction::flush();
}

}  // namespace
}  // namespace zorvik
