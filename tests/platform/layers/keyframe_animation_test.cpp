#include <gtest/gtest.h>

#include <cmath>

#include "platform/layers/layer.h"

namespace zorvik {
namespace {

KeyframeAnimation track(const std::string& keyPath, std::vector<AnimationValue> values, double duration,
                        CalculationMode mode = CalculationMode::linear, std::vector<double> keyTimes = {}) {
    KeyframeAnimation a;
    a.keyPath = keyPath;
    a.values = std::move(values);
    a.keyTimes = std::move(keyTimes);
    a.calculationMode = mode;
    a.duration = duration;
    a.repeatCount = KeyframeAnimation::forever;
    return a;
}

TEST(KeyframeAnimation, DiscreteStepsAtKeyTimesAndRepeats) {
    auto layer = Layer::make();
    layer->addAnimation(track("opacity", {0.0, 0.5, 1.0, 0.0}, 4, CalculationMode::discrete, {0, 0.25, 0.75, 1}),
                        "opacity");
    struct Case {
        double time, opacity;
    } cases[] = {{0, 0}, {0.99, 0}, {1, 0.5}, {2.9, 0.5}, {3, 1}, {3.99, 1}, {4, 0}, {5.5, 0.5}, {4003.2, 1}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(layer->presentationState(c.time).opacity, c.opacity) << c.time;
    EXPECT_DOUBLE_EQ(layer->opacity(), 1);  // the model is untouched
}

TEST(KeyframeAnimation, InterpolatesNumbersPointsRectsAndPathsLinearly) {
    auto layer = ShapeLayer::make();
    layer->addAnimation(track("position", {Point{0, 0}, Point{10, 20}}, 2), "position");
    layer->addAnimation(track("bounds", {Rect{0, 0, 10, 10}, Rect{0, 0, 30, 50}}, 2), "bounds");
    layer->addAnimation(track("lineWidth", {1.0, 3.0, 3.0}, 2), "lineWidth");
    auto small = std::make_shared<const ShapePath>(ShapePath::ellipse({-1, -1, 2, 2}));
    auto large = std::make_shared<const ShapePath>(ShapePath::ellipse({-3, -3, 6, 6}));
    layer->addAnimation(track("path", {small, large}, 2), "path");

    LayerState s = layer->presentationState(0.5);
    EXPECT_DOUBLE_EQ(s.position.x, 2.5);
    EXPECT_DOUBLE_EQ(s.position.y, 5);
    EXPECT_DOUBLE_EQ(s.bounds.width, 15);
    EXPECT_DOUBLE_EQ(s.bounds.height, 20);
    EXPECT_DOUBLE_EQ(s.lineWidth, 2);
    EXPECT_EQ(*s.path, ShapePath::ellipse({-1.5, -1.5, 3, 3}));
    EXPECT_DOUBLE_EQ(layer->presentationState(1.5).lineWidth, 3);

    // Paths of different structure and transforms step instead of blending: each value holds
    // from its key time to the next.
    auto line = std::make_shared<const ShapePath>(ShapePath::line({0, 0}, {1, 1}));
    layer->addAnimation(track("path", {small, line, line}, 2), "path");
    EXPECT_EQ(layer->presentationState(0.9).path, small);
    EXPECT_EQ(layer->presentationState(1.0).path, line);
    layer->addAnimation(track("transform", {Transform3D::scale(1, 1), Transform3D::scale(3, 3)}, 2), "t");
    EXPECT_EQ(layer->presentationState(0.9).transform, Transform3D::scale(1, 1));
}

TEST(KeyframeAnimation, BeginTimeAndTimeOffsetShiftTheTrack) {
    auto layer = Layer::make();
    layer->setOpacity(0.25);
    auto a = track("opacity", {0.0, 1.0}, 10);
    a.beginTime = 100;
    a.timeOffset = 3;
    layer->addAnimation(a, "fade");
    EXPECT_DOUBLE_EQ(layer->presentationState(99.9).opacity, 0.25);  // not begun: the model shows
    EXPECT_NEAR(layer->presentationState(100).opacity, 0.3, 1e-12);
    EXPECT_NEAR(layer->presentationState(106).opacity, 0.9, 1e-12);
    EXPECT_NEAR(layer->presentationState(108).opacity, 0.1, 1e-12);  // wrapped into the next cycle

    // A finite run ends and is kept, but no longer applies.
    a.repeatCount = 0;
    a.timeOffset = 0;
    layer->addAnimation(a, "fade");
    EXPECT_EQ(layer->animationKeys(), std::vector<std::string>{"fade"});
    EXPECT_NEAR(layer->presentationState(109).opacity, 0.9, 1e-12);
    EXPECT_DOUBLE_EQ(layer->presentationState(110).opacity, 0.25);
}

TEST(KeyframeAnimation, ClockLayerAtSpeedZeroHoldsEveryTrack) {
    auto root = Layer::make(), clock = Layer::make(), sprite = Layer::make();
    root->addSublayer(clock);
    clock->addSublayer(sprite);
    const double epoch = 1000;
    auto a = track("position.y", {0.0, 12.0}, 12);
    a.beginTime = sprite->convertTime(epoch);
    sprite->addAnimation(a, "bob");

    EXPECT_DOUBLE_EQ(sprite->presentationState(epoch + 3).position.y, 3);
    // Pause at scene time 5: speed 0, time offset epoch + 5.
    clock->setSpeed(0);
    clock->setTimeOffset(epoch + 5);
    EXPECT_DOUBLE_EQ(sprite->presentationState(epoch + 3).position.y, 5);
    EXPECT_DOUBLE_EQ(sprite->presentationState(epoch + 300).position.y, 5);
    EXPECT_FALSE(sprite->nextChangeInTree(epoch + 300).has_value());
    // Resume at host time 2000 from the paused time.
    double paused = clock->timeOffset();
    clock->setSpeed(1);
    clock->setTimeOffset(0);
    clock->setBeginTime(2000 - paused);
    EXPECT_DOUBLE_EQ(sprite->presentationState(2000).position.y, 5);
    EXPECT_DOUBLE_EQ(sprite->presentationState(2001.5).position.y, 6.5);
}

TEST(KeyframeAnimation, ComponentKeyPathsChangeOnlyTheirComponent) {
    auto sprite = Layer::make();
    sprite->setTransform(Transform3D::scale(-1, 1));  // mirrored
    sprite->addAnimation(track("transform.scale.y", {0.5, 0.5}, 1), "breath");
    Transform3D t = sprite->presentationState(0.2).transform;
    EXPECT_NEAR(t.m11, -1, 1e-12);  // still mirrored
    EXPECT_NEAR(t.m22, 0.5, 1e-12);

    auto holder = Layer::make();
    holder->setTransform(Transform3D::scale(2, 2));
    holder->addAnimation(track("transform.rotation.z", {0.0, 2 * M_PI}, 4), "swing");
    holder->addAnimation(track("transform.scale.x", {3.0, 3.0}, 4), "stretch");
    t = holder->presentationState(1).transform;  // a quarter turn, x scale 3, y scale 2 kept
    Point p = t.apply({1, 1});
    EXPECT_NEAR(p.x, -2, 1e-9);
    EXPECT_NEAR(p.y, 3, 1e-9);
}

TEST(KeyframeAnimation, RejectsMalformedTracks) {
    auto layer = Layer::make();
    EXPECT_THROW(layer->addAnimation(track("cornerRadius", {1.0, 2.0}, 1), "k"), LayerError);
    EXPECT_THROW(layer->addAnimation(track("opacity", {}, 1), "k"), LayerError);
    EXPECT_THROW(layer->addAnimation(track("opacity", {Point{1, 1}}, 1), "k"), LayerError);
    EXPECT_THROW(layer->addAnimation(track("opacity", {1.0, 0.0}, 0), "k"), LayerError);
    EXPECT_THROW(layer->addAnimation(track("opacity", {1.0, 0.0}, 1, CalculationMode::linear, {0}), "k"), LayerError);
    EXPECT_THROW(layer->addAnimation(track("opacity", {1.0, 0.0}, 1, CalculationMode::linear, {0.5, 0.2}), "k"),
                 LayerError);
    EXPECT_THROW(layer->addAnimation(track("path", {ShapePathRef{}}, 1), "k"), LayerError);
    EXPECT_FALSE(layer->hasAnimations());
}

TEST(KeyframeAnimation, KeepsTagsFrameRatesAndReplacesByKey) {
    auto layer = Layer::make();
    auto a = track("opacity", {0.0, 1.0}, 1);
    a.preferredFrameRateRange = {12, 30, 30};
    a.setValue("effectGroup", "blinks");
    layer->addAnimation(a, "opacity");
    layer->addAnimation(track("position", {Point{}, Point{1, 1}}, 1), "position");
    a.setValue("effectGroup", "light");
    layer->addAnimation(a, "opacity");  // replaces, and moves to the end
    EXPECT_EQ(layer->animationKeys(), (std::vector<std::string>{"position", "opacity"}));
    ASSERT_NE(layer->animation("opacity"), nullptr);
    EXPECT_EQ(*layer->animation("opacity")->value("effectGroup"), "light");
    EXPECT_EQ(layer->animation("opacity")->preferredFrameRateRange, (FrameRateRange{12, 30, 30}));
    layer->removeAnimation("opacity");
    EXPECT_EQ(layer->animation("opacity"), nullptr);
}

TEST(KeyframeAnimation, NextChangeFindsTheNextDistinctDiscreteValue) {
    auto root = Layer::make(), layer = Layer::make();
    root->addSublayer(layer);
    layer->addAnimation(track("opacity", {0.0, 0.0, 1.0, 1.0, 0.0}, 10, CalculationMode::discrete,
                              {0, 0.2, 0.5, 0.8, 1}),
                        "blink");
    EXPECT_NEAR(*root->nextChangeInTree(0.5), 5, 1e-6);   // 0 until 5
    EXPECT_NEAR(*root->nextChangeInTree(6), 10, 1e-6);    // 1 until the wrap
    EXPECT_NEAR(*root->nextChangeInTree(10.5), 15, 1e-6);

    auto mover = Layer::make();
    mover->addAnimation(track("position.x", {0.0, 1.0}, 10), "x");
    root->addSublayer(mover);
    EXPECT_DOUBLE_EQ(*root->nextChangeInTree(6), 6);  // a linear track changes all the time
    mover->setHidden(true);
    EXPECT_NEAR(*root->nextChangeInTree(6), 10, 1e-6);
    layer->setSpeed(0);
    EXPECT_FALSE(root->nextChangeInTree(6).has_value());
}

}  // namespace
}  // namespace zorvik
